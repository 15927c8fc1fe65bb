#!/usr/bin/env bash
# Setup over HTTPS, with certificates made for this run: a server whose
# certificate chains up to a CA in the machine's root store serves an
# installation; an expired certificate, one made out to another host and a
# self-signed one each end Setup with the download failure (-1), and no
# request of Setup's gets past the handshake: no metric event reaches the
# server and nothing is installed.
source "$(dirname "$0")/lib/flows.bash"

trust_test_ca
make_product "$WORK/product" 1.0
mkdir "$WORK/served"
pack_product "$WORK/product" "$WORK/served/vexo.pak" 1.0
product_config 1.0 false | sign_config "$WORK/served/vexo.dat"

section "a certificate from a trusted CA: both files and the events over HTTPS"
reset_machine
start_tls_server "$WORK/served" "$CERTS/localhost.pem" "$CERTS/localhost.key"
make_run_dir "$WORK/run-trusted"
run_windows "$WORK/run-trusted/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_eq "events: installation starts, package downloaded, installation complete" "0 5 9" "$(received_events)"
stop_server

# The configuration lies beside setup.exe, so Setup reads it, turns metric
# events on and then asks the server for the package and sends events: each
# of those requests would show if it got through. First the control: a
# trusted server without the package gets the event of the start before
# Setup gives up.
section "a trusted server without the package still receives the events"
make_run_dir "$WORK/run-refused" "$WORK/served/vexo.dat"
mkdir "$WORK/empty"
reset_machine
start_tls_server "$WORK/empty" "$CERTS/localhost.pem" "$CERTS/localhost.key"
run_windows "$WORK/run-refused/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the download failure's exit code (-1)" 255 "$STATUS"
if wait_until 5 has_event 0; then pass "event 0 (installation starts) arrived"; else fail "no event arrived: $(cat "$METRICS_LOG")"; fi
stop_server

section "certificates Setup must refuse"
while read -r certificate why; do
  reset_machine
  start_tls_server "$WORK/served" "$CERTS/$certificate.pem" "$CERTS/$certificate.key"
  run_windows "$WORK/run-refused/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  expect_eq "$why: the download failure's exit code (-1)" 255 "$STATUS"
  expect_no_file "$why: nothing is installed" "$INSTALL_DIR"
  expect_eq "$why: no event got past the handshake" "" "$(cat "$METRICS_LOG")"
  stop_server
done <<'CASES'
expired an expired certificate
other-name a certificate for another host
self-signed a self-signed certificate
CASES

section "what the user sees when the configuration cannot be fetched securely"
reset_machine
start_tls_server "$WORK/served" "$CERTS/expired.pem" "$CERTS/expired.key"
make_run_dir "$WORK/run-window"
start_watching
start_windows "$WORK/run-window/setup.exe" "/URL:$SERVER_URL"
expect_eq "the download failure's message" \
  "Download failed!|Please try later, or visit setup.vexo.example to contact support." \
  "$(driver box Error | head -2 | paste -sd'|')"
driver press Error ok >/dev/null
wait_background
stop_watching
expect_eq "exit code" 255 "$STATUS"
if saw_status $'Failed to send HTTP request\t0'; then
  pass "the download window ended with the request's failure"
else
  fail "the download window never showed \"Failed to send HTTP request\": $(cut -f2- "$WATCH_LOG.txt" | sort -u | paste -sd'|')"
fi
expect_no_file "nothing is installed" "$INSTALL_DIR"

finish
