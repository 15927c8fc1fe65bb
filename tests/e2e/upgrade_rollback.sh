#!/usr/bin/env bash
# Upgrades that fail after the previous version's removal has begun never
# lose the product: version 1.0 installed, then a 2.0 whose package breaks in
# its middle entry, and a 2.0 that meets a file of the folder held open by a
# program that lets others only read it. Each ends with exit code -1, event 3
# and a message saying the previous version was kept, and 1.0 exactly as it
# was: its files byte for byte, its uninstaller, its entry and its links, and
# nothing kept aside. A good upgrade afterwards completes.
# Own prefix: copied once, at the start.
# Scopes: machine user
source "$(dirname "$0")/lib/own_prefix.bash"
source "$(dirname "$0")/lib/flows.bash"
trap 'cleanup; end_own_prefix' EXIT

mkdir "$WORK/served"
start_server "$WORK/served"

make_product "$WORK/v1" 1.0
touch "$WORK/v1/only-in-1.0.txt"
make_release "$WORK/v1" 1.0

make_product "$WORK/v2" 2.0
make_release "$WORK/v2" 2.0
# The same 2.0 with its middle entry broken: the entries before it are
# written over the removed 1.0, then unpacking fails.
cp -r "$WORK/v2" "$WORK/broken"
head -c 12345 /dev/urandom >"$WORK/broken/data/middle.bin"
package_failing_at_size "$WORK/broken" "$WORK/broken.pak" 12345
make_run_dir "$WORK/run-broken" "$WORK/v2.dat" "$WORK/broken.pak"

section "version 1.0"
reset_machine
run_windows "$WORK/v1.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_product_started 1.0
# What the user added to the folder belongs to the installation as it is.
printf 'my settings\r\n' >"$INSTALL_DIR/settings.ini"
installation_state >"$WORK/v1.state"
expect_registered 1.0 "$WORK/v1" "$SETUP_EXE" "$WORK/v1.dat"

# 1.0 exactly as before the failed upgrade, and nothing of the attempt left.
expect_version_1_kept() {
  expect_eq "exit code -1" 255 "$STATUS"
  expect_eq "events: installation starts, package copied, previous version found, unpacking failed" \
    "1 3 5 7" "$(received_events)"
  expect_eq "the new post commands ran, then 1.0's uninstaller" "post 2.0|post 1.0|" "$(post_log)"
  installation_state >"$WORK/now.state"
  if cmp -s "$WORK/v1.state" "$WORK/now.state"; then
    pass "files, unins000.*, entry and links are those of 1.0"
  else
    fail "1.0 is not as it was: $(diff "$WORK/v1.state" "$WORK/now.state" | head -n 8 | paste -sd' ')"
  fi
  expect_eq "the entry's version" "$(reg_sz 1.0)" "$(uninstall_entry | sed -n 's/^DisplayVersion=//p')"
  expect_registered 1.0 "$WORK/v1" "$SETUP_EXE" "$WORK/v1.dat"
  expect_eq "nothing of 2.0 is in the folder" "" "$(cd "$INSTALL_DIR" && find . -name 'middle.bin')"
  expect_nothing_kept
  expect_no_work_folders
}

section "2.0 breaks in its middle entry (with its windows)"
: >"$POST_LOG"
clear_events
start_windows "$WORK/run-broken/setup.exe" "/URL:$SERVER_URL"
driver eula "Vexo 2.0 Setup - License Agreement" accept
BOX_TEXT=$(driver box "Error")
wait_until 10 has_event 3 || fail "no event 3"
driver press "Error" ok
wait_background
# The unpacking's own text first, then the news.
BOX_JOINED=$(paste -sd'|' <<<"$BOX_TEXT")
case "$BOX_JOINED" in
  ?*"||The previous version was kept: it is installed as it was before.|owner=ProgressWindowClass")
    pass "the box tells the failure and that 1.0 stays: $BOX_JOINED" ;;
  *) fail "the box: $BOX_JOINED" ;;
esac
expect_version_1_kept

section "2.0 meets a file of 1.0 held open by a program that lets others only read it"
: >"$POST_LOG"
clear_events
hold_lock "${INSTALL_DIR_WIN}data\\deep\\blob.bin" readable
run_windows "$WORK/v2.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
release_lock
expect_version_1_kept

section "a good upgrade afterwards"
: >"$POST_LOG"
clear_events
rm -f "$INSTALL_DIR/started.log"
run_windows "$WORK/v2.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_eq "events: installation starts, package copied, previous version found, complete" "1 5 7 9" "$(received_events)"
wait_until 30 no_work_folders || true
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"
expect_product_started 2.0
expect_nothing_kept
expect_no_work_folders

finish
