#!/usr/bin/env bash
# One Setup of a product at a time. Of two Setups started together, one
# installs and the other says that Setup is already running and exits with 1,
# touching nothing; so does an uninstaller started meanwhile. The uninstaller
# that an upgrade runs belongs to the upgrade's run and goes through, while
# another Setup started during that step is still refused.
# Timing: Setups started together race for the product's lock; a second attempt would hide a lost race.
source "$(dirname "$0")/lib/flows.bash"

# The product's init commands take a few seconds, so that a second Setup
# finds the first one still at work.
SLOW_INIT="ping -n 4 127.0.0.1 > nul"

mkdir "$WORK/served"
start_server "$WORK/served"
make_product "$WORK/v1" 1.0
make_release "$WORK/v1" 1.0 "$SLOW_INIT"
make_run_dir "$WORK/run-b" "$WORK/v1.dat" "$WORK/v1.pak"
# An uninstaller that never gets as far as reading its data file.
mkdir -p "$WORK/scratch"
cp "$SETUP_EXE" "$WORK/scratch/unins000.exe"

# Runs a silent Setup in the background; its exit code lands in FILE.status.
start_silent() { # SETUP_EXE STATUS_FILE
  (
    status=0
    wine "$1" /VERYSILENT "/URL:$SERVER_URL" >"$2.out" 2>&1 </dev/null || status=$?
    echo "$status" >"$2"
  ) &
  BACKGROUND_PIDS+=("$!")
}

wait_for_status() { # STATUS_FILE
  if wait_until 90 test -s "$1"; then cat "$1"; else echo "still running"; fi
}

section "two silent Setups started together"
reset_machine
clear_events
start_silent "$WORK/v1.run/setup.exe" "$WORK/a.status"
start_silent "$WORK/run-b/setup.exe" "$WORK/b.status"
statuses="$(wait_for_status "$WORK/a.status") $(wait_for_status "$WORK/b.status")"
expect_eq "one installs, the other is refused with exit code 1" "0 1" "$(tr ' ' '\n' <<<"$statuses" | sort | paste -sd' ')"
expect_eq "events of one run only: installation starts, package copied, complete" "1 5 9" "$(received_events)"
expect_installed_tree "$WORK/v1" init.txt started.log unins000.dat unins000.exe
expect_no_work_folders

section "a Setup with its windows, and an uninstaller, while Setup runs"
reset_machine
clear_events
rm -f "$WORK/a.status"
start_silent "$WORK/v1.run/setup.exe" "$WORK/a.status"
driver status "Initializing product..." >/dev/null || fail "the first Setup did not reach its init commands"
start_windows "$WORK/run-b/setup.exe" "/URL:$SERVER_URL"
BOX_TEXT=$(driver box Error)
driver press Error ok
wait_background
expect_eq "the box" "Setup is already running.|owner=none" "$(paste -sd'|' <<<"$BOX_TEXT")"
expect_eq "exit code 1" 1 "$STATUS"
run_windows "$WORK/scratch/unins000.exe" /VERYSILENT
expect_eq "a silent uninstaller: exit code 1, no box" 1 "$STATUS"
expect_eq "the running Setup was not disturbed" 0 "$(wait_for_status "$WORK/a.status")"
expect_eq "events of the first run only" "1 5 9" "$(received_events)"
expect_installed_tree "$WORK/v1" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/v1" "$SETUP_EXE" "$WORK/v1.dat"
expect_no_work_folders

section "an upgrade runs the previous uninstaller, and still keeps others out"
clear_events
: >"$POST_LOG"
make_product "$WORK/v2" 2.0
make_release "$WORK/v2" 2.0
rm -f "$WORK/v2.status" "$WORK/c.status"
start_silent "$WORK/v2.run/setup.exe" "$WORK/v2.status"
# The old uninstaller's own post commands run: it went through.
wait_until 60 grep -q "post 1.0" "$POST_LOG" 2>/dev/null || fail "the previous uninstaller did not run"
start_silent "$WORK/run-b/setup.exe" "$WORK/c.status"
expect_eq "a Setup started meanwhile is refused" 1 "$(wait_for_status "$WORK/c.status")"
expect_eq "the upgrade completes" 0 "$(wait_for_status "$WORK/v2.status")"
expect_eq "the new post commands, then the previous uninstaller's" "post 2.0|post 1.0|" "$(post_log)"
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"
expect_no_work_folders
reset_machine

finish
