#!/usr/bin/env bash
# Runs with windows, driven through window messages as a user would: leaving
# at the licence, accepting it, and answering the uninstaller's question.
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

TITLE="Vexo 1.0 Setup - License Agreement"
LEAVE_QUESTION="Setup is not complete.  If you exit now, the program will not be installed.||You may run Setup again at another time to complete the installation.||Exit Setup?|owner=none"
make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
make_run_dir "$WORK/run" "$WORK/vexo.dat" "$WORK/vexo.pak"
mkdir "$WORK/served"
start_server "$WORK/served"
reset_machine

section "leaving at the licence: No keeps the window, Yes ends Setup"
clear_events
start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL"
driver eula "$TITLE" close
expect_eq "closing the window asks" "$LEAVE_QUESTION" "$(driver box "Exit Setup" | paste -sd'|')"
driver press "Exit Setup" no
driver eula "$TITLE" cancel
expect_eq "the window stayed, and Cancel asks again" "$LEAVE_QUESTION" "$(driver box "Exit Setup" | paste -sd'|')"
driver press "Exit Setup" yes
wait_background
expect_eq "exit code" 1 "$STATUS"
expect_eq "events: left Setup, posted before Setup ended" "6" "$(received_events)"
expect_event_bodies
expect_no_file "nothing is installed" "$INSTALL_DIR"
expect_no_work_folders

section "the licence window's message loop ends without an answer"
clear_events
start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL"
driver eula "$TITLE" quit
wait_background
expect_eq "exit code" 1 "$STATUS"
expect_eq "no events" "" "$(received_events)"
expect_no_work_folders

section "accepting the licence installs"
clear_events
start_watching
start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL"
driver eula "$TITLE" accept
wait_background
stop_watching
expect_eq "exit code" 0 "$STATUS"
for status in $'Preparing to install...\t0' $'Initializing product...\t100' $'Installation complete!\t100'; do
  if saw_status "$status"; then pass "the progress window showed [$status]"; else fail "the progress window never showed [$status]"; fi
done
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/product" "$SETUP_EXE" "$WORK/vexo.dat"
expect_eq "events: installation starts, package copied, installation complete" "1 5 9" "$(received_events)"
expect_no_work_folders

section "the uninstaller's question answered No changes nothing"
clear_events
start_windows "${INSTALL_DIR_WIN}unins000.exe" "/URL:$SERVER_URL"
expect_eq "the question" "Would you like to uninstall Vexo?|owner=none" "$(driver box Uninstall | paste -sd'|')"
driver press Uninstall no
wait_background
expect_eq "exit code" 1 "$STATUS"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/product" "$SETUP_EXE" "$WORK/vexo.dat"
expect_file "the desktop link stays" "$DESKTOP_DIR/Vexo.lnk"
expect_eq "no events" "" "$(received_events)"
expect_no_work_folders

section "the uninstaller started from its entry, as the list of programs starts it, answered Yes removes everything"
# Were the path in the entry not quoted, the system would read it up to its
# first space and start C:\Program.exe instead (which notes that it ran).
cp "$WINDOWS_BUILD_DIR/tests/helper_system_child.exe" "$DRIVE_C/Program.exe"
start_windows "$DRIVER" uninstall Vexo "/URL:$SERVER_URL"
driver press Uninstall yes
expect_eq "the completion box" "Uninstall completed.|owner=none" "$(driver box Uninstall | paste -sd'|')"
if wait_until 10 has_event 8; then pass "event 8 arrived"; else fail "no event 8"; fi
driver press Uninstall ok
wait_background
expect_eq "exit code" 0 "$STATUS"
expect_uninstalled
expect_no_file "the desktop link is gone" "$DESKTOP_DIR/Vexo.lnk"
expect_no_file "no program at the path's first space ran" "$DRIVE_C/Program.exe.ran"
rm -f "$DRIVE_C/Program.exe" "$DRIVE_C/Program.exe.ran"
expect_no_work_folders

section "a product name beyond ASCII reads right in the question"
mkdir -p "$DRIVE_C/scratch"
cp "$SETUP_EXE" "$DRIVE_C/scratch/unins000.exe"
product_config 1.0 true | sed 's/"prod": "Vexo"/"prod": "Vexø Über"/' | sign_config "$DRIVE_C/scratch/unins000.dat"
start_windows 'C:\scratch\unins000.exe'
expect_eq "the question" "Would you like to uninstall Vexø Über?|owner=none" "$(driver box Uninstall | paste -sd'|')"
driver press Uninstall no
wait_background
expect_eq "exit code" 1 "$STATUS"
rm -rf "$DRIVE_C/scratch"
expect_no_work_folders

finish
