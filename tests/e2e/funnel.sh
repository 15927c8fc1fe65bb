#!/usr/bin/env bash
# The install funnel of real runs: Setup installs, upgrades, is uninstalled,
# fails to download its package and finds one with a bad signature, all on
# one machine, posting to `mksetup serve --events`; `mksetup report` then
# shows exactly those runs. Silent runs deliver every event before they end,
# so the store is complete the moment the last run is over.
source "$(dirname "$0")/lib/flows.bash"

TOKEN=e2e-report-token-0123456789
mkdir "$WORK/served"
start_server "$WORK/served" --events "$WORK/events.sqlite" --report-token "$TOKEN"
reset_machine

# Runs RUN_DIR's setup.exe silently and checks its exit code and events.
run_setup() { # RUN_DIR EXIT EVENTS
  clear_events
  run_windows "$1/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  expect_eq "exit code" "$2" "$STATUS"
  expect_eq "events" "$3" "$(events_in_order)"
}

section "install 1.0, upgrade to 2.0, uninstall"
for version in 1.0 2.0; do
  make_product "$WORK/v$version" $version
  pack_product "$WORK/v$version" "$WORK/v$version.pak" $version
  product_config $version false | sign_config "$WORK/v$version.dat"
  make_run_dir "$WORK/run-$version" "$WORK/v$version.dat" "$WORK/v$version.pak"
done
run_setup "$WORK/run-1.0" 0 "5 1 9"
run_setup "$WORK/run-2.0" 0 "5 1 7 9"
clear_events
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the uninstaller's exit code" 0 "$STATUS"
expect_eq "events" 8 "$(events_in_order)"
expect_uninstalled

section "a package that cannot be downloaded, then one with a bad signature"
make_run_dir "$WORK/run-download" "$WORK/v1.0.dat"
run_setup "$WORK/run-download" 255 "5 0 4"
package_signed_as_configuration "$WORK/v1.0.pak" "$WORK/wrong-context.pak"
make_run_dir "$WORK/run-signature" "$WORK/v1.0.dat" "$WORK/wrong-context.pak"
run_setup "$WORK/run-signature" 255 "5 1 2"
expect_no_work_folders

section "the report"
page_status=$(curl -s -o "$WORK/page.html" -w '%{http_code}' -H "Authorization: Bearer $TOKEN" \
  "$SERVER_URL/installers/report")
expect_eq "the report page with the token" 200 "$page_status"
expect_eq "the report page without it" 401 "$(curl -s -o /dev/null -w '%{http_code}' "$SERVER_URL/installers/report")"
stop_server
report_status=0
"$MKSETUP" report "$WORK/events.sqlite" --html "$WORK/report.html" >"$WORK/report.txt" || report_status=$?
expect_eq "report exit code" 0 "$report_status"
# The report's lines with their blanks squeezed, to compare whole lines.
tr -s ' ' <"$WORK/report.txt" | sed 's/^ //' >"$WORK/report.lines"
today=$(date -u +%Y-%m-%d)
while IFS= read -r line; do
  if grep -qxF -- "$line" "$WORK/report.lines"; then pass "report: $line"; else fail "the report lacks [$line]"; fi
done <<LINES
== Vexo ==
ran Setup 1 - 100.0%
started installing (5) 1 100.0% 100.0%
reached the package (0, 1) 1 100.0% 100.0%
completed (9) 1 100.0% 100.0%
completed (9) 2 50.0% 1
download failed (4) 1 25.0% 1
bad signature (2) 1 25.0% 1
unpacking failed (3) 0 0.0% 0
left at the licence (6) 0 0.0% 0
no outcome reported 0 0.0% 0
downloaded (0) 1 1
of which failed (4) 1 1
beside Setup (1) 3 1
upgraded (7, then 9) 1
uninstalled (8) 1
ran as updater (10) 0
$today 1 1 1
Windows 10 (build 18362) 1
x64 1
Posts refused by the collectors: 0
LINES
expect_eq "every event, from this machine" "14 events from 1 machine" \
  "$(grep -o '^[0-9]* events from [0-9]* machines\?' "$WORK/report.lines")"
expect_eq "one product" 1 "$(grep -c '^== ' "$WORK/report.lines")"
expect_eq "the page served is the page written" "$(sed -E 's/[0-9]{2}:[0-9]{2}/HH:MM/g' "$WORK/report.html")" \
  "$(sed -E 's/[0-9]{2}:[0-9]{2}/HH:MM/g' "$WORK/page.html")"

finish
