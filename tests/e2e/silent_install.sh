#!/usr/bin/env bash
# Silent installations, one from the server and one from files beside
# setup.exe, each checked for everything it leaves, and the silent
# uninstallations that remove them again.
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

make_product "$WORK/product" 1.0
mkdir "$WORK/served"
pack_product "$WORK/product" "$WORK/served/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/served/vexo.dat"
start_server "$WORK/served"

section "silent install from the server"
reset_machine
make_run_dir "$WORK/run-server"
run_windows "$WORK/run-server/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
# Event 9 is posted before Setup ends, so it is there the moment it has.
if has_event 9; then pass "event 9 arrived before Setup ended"; else fail "no event 9 when Setup ended"; fi
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/product" "$SETUP_EXE" "$WORK/served/vexo.dat"
expect_eq "the desktop link" "target=${INSTALL_DIR_WIN}vexo.exe|arguments=|directory=$INSTALL_DIR_WIN|icon=${INSTALL_DIR_WIN}vexo.exe,0" \
  "$(driver link "$(winepath -w "$DESKTOP_DIR/Vexo.lnk")" | paste -sd'|')"
expect_product_started 1.0
expect_eq "events: installation starts, package downloaded, installation complete" "0 5 9" "$(received_events)"
expect_event_bodies
expect_no_work_folders

section "silent uninstall"
clear_events
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_eq "the post commands ran" "post 1.0|" "$(post_log)"
expect_uninstalled
expect_no_file "the desktop link is gone" "$DESKTOP_DIR/Vexo.lnk"
expect_eq "events: uninstall starts" "8" "$(received_events)"
expect_event_bodies
expect_no_work_folders

section "silent install from files beside setup.exe, without a desktop link"
reset_machine
clear_events
product_config 1.0 false | sign_config "$WORK/beside.dat"
make_run_dir "$WORK/run-beside" "$WORK/beside.dat" "$WORK/served/vexo.pak"
run_windows "$WORK/run-beside/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/product" "$SETUP_EXE" "$WORK/beside.dat"
expect_no_file "no desktop link with \"desk\" false" "$DESKTOP_DIR/Vexo.lnk"
expect_product_started 1.0
expect_eq "events: installation starts, package copied, installation complete" "1 5 9" "$(received_events)"
expect_no_work_folders

section "an uninstaller run from another folder leaves a desktop link that Setup did not make"
cp "$START_MENU_DIR/Vexo.lnk" "$DESKTOP_DIR/Vexo.lnk"
mkdir -p "$DRIVE_C/elsewhere"
cp "$INSTALL_DIR/unins000.exe" "$INSTALL_DIR/unins000.dat" "$DRIVE_C/elsewhere/"
run_windows 'C:\elsewhere\unins000.exe' /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_uninstalled
if wait_until_gone "$DRIVE_C/elsewhere/unins000.exe" 10; then pass "the uninstaller deleted itself"; else fail "the uninstaller is still there"; fi
expect_file "the user's own desktop link stays" "$DESKTOP_DIR/Vexo.lnk"
rm -rf "$DRIVE_C/elsewhere" "$DESKTOP_DIR/Vexo.lnk"
expect_no_work_folders

finish
