#!/usr/bin/env bash
# Installing version 2.0 over a version 1.0 that is still running: the new
# "post" commands, then the old uninstaller's own, the old program ended, and
# once every script has finished, version 2.0 complete and nothing of 1.0.
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

mkdir "$WORK/served"
start_server "$WORK/served"
reset_machine

section "version 1.0, still running when 2.0 arrives"
make_product "$WORK/v1" 1.0
touch "$WORK/v1/linger" "$WORK/v1/only-in-1.0.txt"
pack_product "$WORK/v1" "$WORK/v1.pak" 1.0
product_config 1.0 true | sign_config "$WORK/v1.dat"
make_run_dir "$WORK/run-v1" "$WORK/v1.dat" "$WORK/v1.pak"
run_windows "$WORK/run-v1/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_product_started 1.0
expect_eq "version 1.0 is running from the installation folder" "${INSTALL_DIR_WIN}vexo.exe" \
  "$(driver running "$INSTALL_DIR_WIN")"
expect_no_work_folders

section "upgrade to 2.0, while a scanner holds the old uninstaller for a few seconds"
clear_events
make_product "$WORK/v2" 2.0
touch "$WORK/v2/only-in-2.0.txt"
pack_product "$WORK/v2" "$WORK/v2.pak" 2.0
product_config 2.0 true | sign_config "$WORK/v2.dat"
make_run_dir "$WORK/run-v2" "$WORK/v2.dat" "$WORK/v2.pak"
# The old uninstaller runs, but its script cannot delete it, and so not the
# folder, until the lock goes: long after the 1-s pause that follows the
# uninstaller. Unpacking then would let the script delete the new version.
hold_lock "${INSTALL_DIR_WIN}unins000.exe" readable
start_windows "$WORK/run-v2/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
wait_until 30 grep -q "post 1.0" "$POST_LOG" 2>/dev/null
sleep 5
release_lock
wait_background
expect_eq "exit code" 0 "$STATUS"
expect_eq "the new post commands ran first, then the old uninstaller's own" "post 2.0|post 1.0|" "$(post_log)"
expect_eq "events: installation starts, package copied, previous version found, complete" "1 5 7 9" "$(received_events)"
# The old uninstaller's script removes its own folder last.
if wait_until 30 no_work_folders; then pass "the old uninstaller's script has finished"; else fail "its folder is still there: $(work_folders | paste -sd' ')"; fi
expect_eq "no program of 1.0 runs from the folder" "" "$(driver running "$INSTALL_DIR_WIN")"
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"
expect_eq "only version 2.0 started in the new folder" "started 2.0" "$(tr -d "\r" <"$INSTALL_DIR/started.log")"

section "the upgraded installation uninstalls"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "exit code" 0 "$STATUS"
expect_uninstalled
expect_no_work_folders

finish
