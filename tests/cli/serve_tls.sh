#!/bin/bash
# mksetup serve --tls-cert --tls-key: the same server over HTTPS with the
# given certificate, and clear refusals of certificates it cannot use.
source "$(dirname "$0")/common.bash"

"$SOURCE_DIR/tests/support/make-test-certificates" certs >/dev/null || { fail "no test certificates"; finish; }
mkdir installers
head -c 200000 /dev/urandom >installers/vexo.pak

server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$scratch"' EXIT

"$MKSETUP" serve --tls-cert certs/localhost.pem --tls-key certs/localhost.key --metrics-log metrics.log installers \
    >"$scratch/logs/port" 2>"$scratch/logs/serve.err" &
server_pid=$!
port=
for _ in $(seq 100); do
    port=$(head -n 1 "$scratch/logs/port")
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { fail "serve printed no port: $(cat "$scratch/logs/serve.err")"; finish; }

code=$(curl -s --cacert certs/ca.pem -o "$scratch/logs/body" -w '%{http_code}' "https://localhost:$port/installers/vexo.pak")
[ "$code" = 200 ] && cmp -s "$scratch/logs/body" installers/vexo.pak || fail "GET over HTTPS: $code"
code=$(curl -s --cacert certs/ca.pem -o /dev/null -w '%{http_code}' --data-binary '{"event":1}' \
    "https://localhost:$port/installers/metrics")
[ "$code" = 200 ] && [ "$(cat metrics.log)" = '{"event":1}' ] || fail "POST over HTTPS: $code, log: $(cat metrics.log)"
# A client that does not trust the CA gets no answer at all.
curl -s -o /dev/null "https://localhost:$port/installers/vexo.pak" && fail "a client without the CA was answered"
code=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/installers/vexo.pak")
[ "$code" = 200 ] && fail "plain HTTP is answered on the HTTPS port"
kill -TERM "$server_pid"
wait "$server_pid" || fail "serve does not end cleanly on SIGTERM"
server_pid=

# Refusals: exit 2 with one line, nothing served.
printf 'not a certificate\n' >garbage.pem
MKSETUP_RUNNER="timeout 10" check "a certificate without its key" 2 - serve --tls-cert certs/localhost.pem installers
MKSETUP_RUNNER="timeout 10" check "a key without its certificate" 2 - serve --tls-key certs/localhost.key installers
MKSETUP_RUNNER="timeout 10" check "a missing certificate file" 2 - \
    serve --tls-cert certs/missing.pem --tls-key certs/localhost.key installers
MKSETUP_RUNNER="timeout 10" check "a file that is no certificate" 2 - \
    serve --tls-cert garbage.pem --tls-key certs/localhost.key installers
MKSETUP_RUNNER="timeout 10" check "the key of another certificate" 2 - \
    serve --tls-cert certs/localhost.pem --tls-key certs/other-name.key installers
grep -q "must be given together" <(mksetup serve --tls-cert certs/localhost.pem installers 2>&1) \
    || fail "the refusal of a lone certificate does not say why"

finish
