#!/usr/bin/env bash
# Silent runs that end early still deliver their events, in order, before
# the process is gone: the server log is read the moment Setup has ended.
# The server takes 400 ms for each event, as a distant one would, so an
# event still on its way when the process ends is seen to be lost. And a
# metrics server that cannot be reached holds the end of a run for two
# seconds at most.
# Timing: events race the end of the process; a second attempt would hide a lost event.
source "$(dirname "$0")/lib/flows.bash"

make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/good.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
# Without "post" commands an uninstallation ends within moments of its
# event, which is what used to lose it.
product_config 1.0 true | sed 's/"post": \[.*\],/"post": [],/' | sign_config "$WORK/quick-uninstall.dat"
mkdir "$WORK/served"
start_test_server "$WORK/served" "$WORK/test-server"
SLOW_SERVER=$TEST_SERVER_URL/files/metrics=slow
METRICS_LOG=$TEST_SERVER_LOG

# Runs RUN_DIR's setup.exe silently against the slow server.
run_silently() { # RUN_DIR
  : >"$METRICS_LOG"
  run_windows "$1/setup.exe" /VERYSILENT "/URL:$SLOW_SERVER"
}

section "a package with a wrong signature"
reset_machine
package_signed_as_configuration "$WORK/good.pak" "$WORK/wrong-context.pak"
make_run_dir "$WORK/run-signature" "$WORK/vexo.dat" "$WORK/wrong-context.pak"
run_silently "$WORK/run-signature"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events as Setup ended: installation starts, package copied, bad signature" "5 1 2" "$(events_in_order)"

section "a package that cannot be downloaded"
make_run_dir "$WORK/run-download" "$WORK/vexo.dat"
run_silently "$WORK/run-download"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events as Setup ended: installation starts, download starts, download failed" "5 0 4" "$(events_in_order)"

section "a package that cannot be unpacked"
unpackable_package "$WORK/no-version.pak"
make_run_dir "$WORK/run-unpack" "$WORK/vexo.dat" "$WORK/no-version.pak"
run_silently "$WORK/run-unpack"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events as Setup ended: installation starts, package copied, unpacking failed" "5 1 3" "$(events_in_order)"

section "a silent uninstallation"
reset_machine
make_run_dir "$WORK/run-install" "$WORK/quick-uninstall.dat" "$WORK/good.pak"
run_silently "$WORK/run-install"
expect_eq "the installation succeeds" 0 "$STATUS"
expect_eq "events as Setup ended: installation starts, package copied, complete" "5 1 9" "$(events_in_order)"
: >"$METRICS_LOG"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT "/URL:$SLOW_SERVER"
expect_eq "exit code" 0 "$STATUS"
expect_eq "events as the uninstaller ended: uninstall starts" "8" "$(events_in_order)"
expect_uninstalled

section "a metrics server that cannot be reached"
# The same silent installation from files beside setup.exe, timed: once
# without metrics, once against a closed port, and once against a server
# that takes the requests and never answers. A run that hangs is cut off
# after two minutes and fails.
product_config 1.0 true | sed 's/"metric": true/"metric": false/' | sign_config "$WORK/no-metrics.dat"
make_run_dir "$WORK/run-no-metrics" "$WORK/no-metrics.dat" "$WORK/good.pak"
make_run_dir "$WORK/run-metrics" "$WORK/quick-uninstall.dat" "$WORK/good.pak"
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

timed_install() { # RUN_DIR [URL]: sets STATUS and SECONDS_TAKEN
  reset_machine
  local start end
  start=$(date +%s.%N)
  STATUS=0
  timeout 120 wine "$1/setup.exe" /VERYSILENT ${2:+"/URL:$2"} >"$WORK/wine.out" 2>&1 </dev/null || STATUS=$?
  end=$(date +%s.%N)
  SECONDS_TAKEN=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
}

# Wine runs vary by half a second; the baseline is the mean of two.
timed_install "$WORK/run-no-metrics"
expect_eq "without metrics: exit code" 0 "$STATUS"
first_baseline=$SECONDS_TAKEN
timed_install "$WORK/run-no-metrics"
baseline=$(awk -v a="$first_baseline" -v b="$SECONDS_TAKEN" 'BEGIN { printf "%.2f", (a + b) / 2 }')
for server in "closed port|http://127.0.0.1:$closed_port" "silent server|$TEST_SERVER_URL/files/metrics=silent"; do
  name=${server%%|*}
  timed_install "$WORK/run-metrics" "${server#*|}"
  expect_eq "$name: exit code" 0 "$STATUS"
  delay=$(awk -v a="$baseline" -v b="$SECONDS_TAKEN" 'BEGIN { printf "%.2f", b - a }')
  printf 'figure: %s: run %.1f s, without metrics %.1f s, delay %.1f s\n' "$name" "$SECONDS_TAKEN" "$baseline" "$delay"
  # Two seconds of waiting, and one and a half for the noise of Wine runs.
  if awk -v d="$delay" 'BEGIN { exit !(d <= 3.5) }'; then
    pass "$name: the end of the run waited at most about two seconds"
  else
    fail "$name: the run took $delay s longer than without metrics"
  fi
done
if grep -q '"target":"/files/metrics=silent/installers/metrics"' "$TEST_SERVER_LOG"; then
  pass "the silent server was asked"
else
  fail "no event reached the silent server"
fi
reset_machine

finish
