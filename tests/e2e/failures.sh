#!/usr/bin/env bash
# Installations that fail: a package signed as a configuration, a package
# that cannot be downloaded, one that cannot be unpacked, and an earlier
# uninstaller that is locked. The first three run with their windows, so that
# the message boxes are read and hold Setup open until the events are in.
source "$(dirname "$0")/lib/flows.bash"

TITLE="Vexo 1.0 Setup - License Agreement"
make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/good.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
mkdir "$WORK/served"
start_server "$WORK/served"

# Starts an interactive run of RUN_DIR's setup.exe and accepts the licence.
start_accepted_run() { # RUN_DIR
  clear_events
  start_windows "$1/setup.exe" "/URL:$SERVER_URL"
  driver eula "$TITLE" accept
}

# Reads the box, waits for EVENT to reach the server, closes the box and
# collects Setup's exit code.
read_box_then_close() { # CAPTION EVENT
  BOX_TEXT=$(driver box "$1")
  if wait_until 10 has_event "$2"; then pass "event $2 arrived"; else fail "no event $2"; fi
  driver press "$1" ok
  wait_background
}

section "a package signed with the configuration's context"
reset_machine
package_signed_as_configuration "$WORK/good.pak" "$WORK/wrong-context.pak"
make_run_dir "$WORK/run-context" "$WORK/vexo.dat" "$WORK/wrong-context.pak"
start_accepted_run "$WORK/run-context"
read_box_then_close "Invalid data signature" 2
expect_eq "the box" "Setup cannot continue. Please re-download and try again.|owner=none" "$(paste -sd'|' <<<"$BOX_TEXT")"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events: installation starts, package copied, bad signature" "1 2 5" "$(received_events)"
expect_no_file "nothing is installed" "$INSTALL_DIR"
expect_no_work_folders

section "a package that cannot be downloaded"
make_run_dir "$WORK/run-download" "$WORK/vexo.dat"
start_accepted_run "$WORK/run-download"
read_box_then_close "Error" 4
expect_eq "the box" "Download failed!|Please try later, or visit setup.vexo.example to contact support.|owner=none" \
  "$(paste -sd'|' <<<"$BOX_TEXT")"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events: installation starts, package downloaded, download failed" "0 4 5" "$(received_events)"
expect_no_file "nothing is installed" "$INSTALL_DIR"
expect_no_work_folders

section "a package that cannot be unpacked"
unpackable_package "$WORK/no-version.pak"
make_run_dir "$WORK/run-unpack" "$WORK/vexo.dat" "$WORK/no-version.pak"
start_accepted_run "$WORK/run-unpack"
read_box_then_close "Error" 3
expect_eq "the box, owned by the install window" "Invalid bundle file format|owner=ProgressWindowClass" \
  "$(paste -sd'|' <<<"$BOX_TEXT")"
expect_eq "exit code -1: a failed installation is no success" 255 "$STATUS"
expect_eq "events: installation starts, package copied, unpacking failed" "1 3 5" "$(received_events)"
expect_eq "no uninstall entry" absent "$(uninstall_entry)"
expect_no_work_folders

section "an earlier unins000.exe that is locked"
reset_machine
clear_events
mkdir -p "$INSTALL_DIR"
printf 'an earlier uninstaller\n' >"$INSTALL_DIR/unins000.exe"
hold_lock "${INSTALL_DIR_WIN}unins000.exe"
make_run_dir "$WORK/run-locked" "$WORK/vexo.dat" "$WORK/good.pak"
start_watching
run_windows "$WORK/run-locked/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
stop_watching
release_lock
expect_eq "exit code" 0 "$STATUS"
if saw_status $'Installation complete!\t100'; then pass "\"Installation complete!\" at 100 %"; else fail "no \"Installation complete!\" at 100 %"; fi
expect_eq "the earlier uninstaller stays" "an earlier uninstaller" "$(cat "$INSTALL_DIR/unins000.exe")"
expect_no_file "no unins000.dat" "$INSTALL_DIR/unins000.dat"
expect_eq "no uninstall entry" absent "$(uninstall_entry)"
expect_product_started 1.0
expect_eq "events: installation starts, package copied, previous version found, complete" "1 5 7 9" "$(received_events)"
expect_no_work_folders
reset_machine

section "a metric reply that ends Setup"
clear_events
printf '{"action": 1}' >"$REPLY_FILE"
make_run_dir "$WORK/run-reply" "$WORK/vexo.dat" "$WORK/good.pak"
run_windows "$WORK/run-reply/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
: >"$REPLY_FILE"
expect_eq "exit code -1: the reply ended Setup before it had installed anything" 255 "$STATUS"
expect_eq "no uninstall entry" absent "$(uninstall_entry)"
if [ -n "$(received_events)" ]; then pass "an event was answered"; else fail "no event reached the server"; fi
expect_no_work_folders
reset_machine

finish
