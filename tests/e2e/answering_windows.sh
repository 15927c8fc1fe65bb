#!/usr/bin/env bash
# Setup's windows keep answering while the configuration's commands and the
# previous version's uninstaller run: an upgrade whose "post" command takes
# 8 s, over a version whose uninstaller takes 4 s more, and whose "init"
# command takes 3 s. Every message sent to the progress window meanwhile is
# answered within a second (Windows calls a window that leaves one waiting
# for a few seconds "Not responding"), and the upgrade ends as it always has.
source "$(dirname "$0")/lib/flows.bash"

TITLE="Vexo 2.0 Setup - License Agreement"

# Reads "probes=N unanswered=N slowest=MS lasted=MS" from the driver and
# checks that the window answered every probe, over at least MIN_MS.
expect_answering() { # WHAT MIN_MS PROBE_LINE
  local probes unanswered slowest lasted
  read -r probes unanswered slowest lasted <<<"$(sed 's/[a-z]*=//g' <<<"$3")"
  if [ "${probes:-0}" -gt 0 ] && [ "$unanswered" -eq 0 ] && [ "$lasted" -ge "$2" ]; then
    pass "$1: $probes messages answered over $lasted ms, the slowest in $slowest ms"
  else
    fail "$1: [$3]"
  fi
}

mkdir "$WORK/served"
start_server "$WORK/served"
reset_machine

section "version 1.0, whose uninstaller takes 4 s more"
make_product "$WORK/v1" 1.0
pack_product "$WORK/v1" "$WORK/v1.pak" 1.0
product_config 1.0 true "" "ping -n 5 127.0.0.1 > nul" | sign_config "$WORK/v1.dat"
make_run_dir "$WORK/run-v1" "$WORK/v1.dat" "$WORK/v1.pak"
run_windows "$WORK/run-v1/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_product_started 1.0

section "upgrade to 2.0 with windows: an 8-s post command, the old uninstaller, a 3-s init command"
clear_events
make_product "$WORK/v2" 2.0
pack_product "$WORK/v2" "$WORK/v2.pak" 2.0
product_config 2.0 true "ping -n 4 127.0.0.1 > nul" "ping -n 9 127.0.0.1 > nul" | sign_config "$WORK/v2.dat"
make_run_dir "$WORK/run-v2" "$WORK/v2.dat" "$WORK/v2.pak"
start_windows "$WORK/run-v2/setup.exe" "/URL:$SERVER_URL"
driver eula "$TITLE" accept
# 2.0's post commands (9 s) and 1.0's uninstaller (5 s) run one after the
# other while the preparation window says so.
expect_answering "the preparation window, while the commands and the old uninstaller run" 13000 \
  "$(driver answers "Removing previous version..." 40)"
expect_answering "the install window, while the init commands run" 2500 \
  "$(driver answers "Initializing product..." 20)"
wait_background
expect_eq "exit code" 0 "$STATUS"
expect_eq "the new post commands ran first, then the old uninstaller's own" "post 2.0|post 1.0|" "$(post_log)"
expect_eq "events: installation starts, package copied, previous version found, complete" "1 5 7 9" "$(received_events)"
if wait_until 30 no_work_folders; then pass "the old uninstaller's script has finished"; else fail "its folder is still there: $(work_folders | paste -sd' ')"; fi
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"

section "the upgraded installation uninstalls"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_uninstalled
expect_no_work_folders

finish
