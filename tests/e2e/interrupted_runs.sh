#!/usr/bin/env bash
# Runs that do not end well must not leave a machine that the next run
# cannot finish. A package that fails in the middle of unpacking takes back
# what it wrote: the installation folder is as it was, with no uninstaller,
# entry or links. A Setup killed while it downloads, after its checks, while
# it removes the previous version, while it unpacks and while it registers
# the product is followed by a run that completes with exactly what an
# undisturbed installation leaves. So is an upgrade over a folder whose
# uninstaller lost its data file.
# Own prefix: copied once, at the start.
# Timing: Setups are killed at chosen points; a second attempt would hide a lost race.
source "$(dirname "$0")/lib/own_prefix.bash"
source "$(dirname "$0")/lib/flows.bash"
trap 'cleanup; end_own_prefix' EXIT

# The init commands take a couple of seconds: time to be killed in.
SLOW_INIT="ping -n 3 127.0.0.1 > nul"
MANY_FILES=1500

mkdir "$WORK/served"
start_server "$WORK/served"

# The product has many small files, so that unpacking lasts long enough to
# be killed in the middle of it.
make_product "$WORK/v2" 2.0
mkdir "$WORK/v2/data/many"
python3 - "$WORK/v2/data/many" "$MANY_FILES" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], f"part-{i}.bin"), "wb") as part:
        part.write(os.urandom(512))
PY
pack_product "$WORK/v2" "$WORK/v2.pak" 2.0
product_config 2.0 true "$SLOW_INIT" | sign_config "$WORK/v2.dat"
make_run_dir "$WORK/run-v2" "$WORK/v2.dat" "$WORK/v2.pak"
make_run_dir "$WORK/run-v2-download" "$WORK/v2.dat"
mkdir "$WORK/files"
cp "$WORK/v2.pak" "$WORK/files/vexo.pak"
start_test_server "$WORK/files" "$WORK/test-server"
# A package that comes slowly: a pause of 150 ms after every 64 KiB.
SLOW_URL=$TEST_SERVER_URL/files/pace=150

# Runs a silent Setup to its end, a minute at most.
run_silent() { # SETUP_EXE URL
  start_windows "$1" /VERYSILENT "/URL:$2"
  wait_background
}

section "an undisturbed installation"
reset_machine
run_silent "$WORK/run-v2/setup.exe" "$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"
expect_product_started 2.0
installation_state >"$WORK/undisturbed.state"
expect_no_work_folders

# The run after a killed one, over what that one left of the previous
# installation: it completes, and the machine is as the undisturbed
# installation left it.
expect_next_run_completes() { # SETUP_EXE URL
  : >"$POST_LOG"
  rm -f "$INSTALL_DIR/started.log"
  run_silent "$1" "$2"
  expect_eq "the next run: exit code" 0 "$STATUS"
  installation_state >"$WORK/now.state"
  if cmp -s "$WORK/undisturbed.state" "$WORK/now.state"; then
    pass "files, entry and links are those of an undisturbed installation"
  else
    fail "not as undisturbed: $(diff "$WORK/undisturbed.state" "$WORK/now.state" | head -n 6 | paste -sd' ')"
  fi
  expect_product_started 2.0
  expect_no_work_folders
}

# Ends the background Setup as a crash or the task manager would: at once,
# with no chance to clean up. What it started goes on.
kill_setup() {
  kill -9 "$BACKGROUND_PID" 2>/dev/null || fail "Setup had ended before the kill"
  wait "$BACKGROUND_PID" 2>/dev/null || true
}

partial_download_size() {
  find "$WINDOWS_TEMP_DIR" -path '*setup-*' -name '*.pak' -printf '%s\n' 2>/dev/null | sort -n | tail -n 1
}
download_started() { [ "$(partial_download_size)" -gt 0 ] 2>/dev/null; }

section "killed while it downloads the package"
: >"$POST_LOG"
start_windows "$WORK/run-v2-download/setup.exe" /VERYSILENT "/URL:$SLOW_URL"
wait_until 30 download_started || fail "the download did not start"
# The work copy is deleted on close, so it goes with the killed process: its
# size is read just before the kill.
downloaded=$(partial_download_size)
kill_setup
package_size=$(stat -c %s "$WORK/v2.pak")
if [ -z "$downloaded" ] || [ "$downloaded" -eq 0 ]; then
  fail "no partial package was seen before the kill"
elif [ "$downloaded" -lt "$package_size" ]; then
  pass "killed with $downloaded of $package_size bytes"
else
  fail "the download was complete before the kill"
fi
expect_next_run_completes "$WORK/run-v2-download/setup.exe" "$TEST_SERVER_URL/files"

section "killed after its checks, before anything is removed"
# A removal still under way holds Setup at this point until it ends.
hold_removal_mark
start_windows "$WORK/run-v2/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
driver status "Preparing to install..." >/dev/null || fail "Setup did not reach its preparation"
kill_setup
release_removal_mark
installation_state >"$WORK/killed.state"
expect_same_bytes "the previous version is untouched" "$WORK/undisturbed.state" "$WORK/killed.state"
expect_next_run_completes "$WORK/run-v2/setup.exe" "$SERVER_URL"

section "killed while the previous uninstaller runs"
: >"$POST_LOG"
start_windows "$WORK/run-v2/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
# Setup's own post commands, then the previous uninstaller's.
both_post_commands_ran() { [ "$(post_log)" = "post 2.0|post 2.0|" ]; }
wait_until 60 both_post_commands_ran || fail "the previous uninstaller did not start"
kill_setup
expect_next_run_completes "$WORK/run-v2/setup.exe" "$SERVER_URL"

section "killed while it unpacks"
start_windows "$WORK/run-v2/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
wait_until 60 test ! -e "$INSTALL_DIR/unins000.exe" || fail "the previous version was not removed"
# The parts are unpacked in the order of their names; the first one is
# watched for closely.
POLL_SECONDS=0.02 wait_until 60 test -e "$INSTALL_DIR/data/many/part-0.bin" || fail "unpacking did not start"
kill_setup
parts=$(find "$INSTALL_DIR/data/many" -type f 2>/dev/null | wc -l)
if [ "$parts" -lt "$MANY_FILES" ]; then
  pass "killed with $parts of $MANY_FILES parts unpacked"
else
  fail "unpacking was over before the kill"
fi
expect_next_run_completes "$WORK/run-v2/setup.exe" "$SERVER_URL"

section "killed while it registers the product"
start_windows "$WORK/run-v2/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
driver status "Initializing product..." >/dev/null || fail "Setup did not reach its init commands"
kill_setup
expect_no_file "killed before the uninstaller was written" "$INSTALL_DIR/unins000.exe"
expect_next_run_completes "$WORK/run-v2/setup.exe" "$SERVER_URL"

section "an uninstaller without its data file"
# What an older Setup ended between writing the two left behind: its
# uninstaller would only say it cannot go on.
rm "$INSTALL_DIR/unins000.dat"
expect_next_run_completes "$WORK/run-v2/setup.exe" "$SERVER_URL"

section "the uninstaller after all this"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "exit code" 0 "$STATUS"
expect_uninstalled
expect_no_work_folders

section "a package that fails in its middle entry"
make_product "$WORK/broken" 3.0
printf 'first\r\n' >"$WORK/broken/a-first.txt"
head -c 12345 /dev/urandom >"$WORK/broken/b-middle.bin"
printf 'last\r\n' >"$WORK/broken/c-last.txt"
package_failing_at_size "$WORK/broken" "$WORK/broken.pak" 12345
make_run_dir "$WORK/run-broken" "$WORK/v2.dat" "$WORK/broken.pak"

# The installation folder as the user left it, and nothing of Setup's.
expect_taken_back() { # EVENTS EXPECTED_TREE
  expect_eq "exit code -1" 255 "$STATUS"
  expect_eq "events" "$1" "$(received_events)"
  expect_eq "the installation folder as before" "$2" \
    "$( [ ! -d "$INSTALL_DIR" ] || (cd "$INSTALL_DIR" && find . | sort | paste -sd' '))"
  expect_eq "no uninstall entry" absent "$(uninstall_entry)"
  expect_eq "no links" "" "$(find "$START_MENU_DIR" "$DESKTOP_DIR" -name '*Vexo*' 2>/dev/null)"
  expect_no_work_folders
}

reset_machine
clear_events
run_silent "$WORK/run-broken/setup.exe" "$SERVER_URL"
expect_taken_back "1 3 5" ""

reset_machine
clear_events
mkdir -p "$INSTALL_DIR/data"
printf 'mine\r\n' >"$INSTALL_DIR/notes.txt"
printf 'mine too\r\n' >"$INSTALL_DIR/data/own.txt"
run_silent "$WORK/run-broken/setup.exe" "$SERVER_URL"
expect_taken_back "1 3 5 7" ". ./data ./data/own.txt ./notes.txt"
reset_machine

finish
