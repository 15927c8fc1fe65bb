#!/bin/bash
# mksetup serve: installer files by GET, metric events by POST into the log
# with the reply file's content as the answer, the port printed as one line,
# a clean stop on SIGTERM, and refusals that say why.
source "$(dirname "$0")/common.bash"

mkdir installers
head -c 3000000 /dev/urandom >installers/vexo.pak  # several of the server's 1 MiB pieces
printf 'config' >installers/vexo.dat
printf 'secret' >outside.txt
printf '{"open":"https://example.test/welcome"}' >reply.json

server_pid=
stop_server() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
}
trap 'stop_server; rm -rf "$scratch"' EXIT

# start_server OUT ARGS...: starts `mksetup serve ARGS` and sets $port from
# the first line it prints.
start_server() {
    local out=$1
    shift
    # Started directly (serve is native only), so that $! is the server itself.
    "$MKSETUP" serve "$@" >"$out" 2>"$scratch/logs/serve.err" &
    server_pid=$!
    port=
    for _ in $(seq 100); do
        port=$(head -n 1 "$out")
        [ -n "$port" ] && return 0
        sleep 0.05
    done
    fail "serve printed no port: $(cat "$scratch/logs/serve.err")"
    return 1
}

status_of() {  # METHOD PATH [DATA]
    curl -s -o "$scratch/logs/body" -w '%{http_code}' -X "$1" ${3:+--data-binary "$3"} "http://127.0.0.1:$port$2"
}

start_server "$scratch/logs/port" --metrics-log metrics.log --reply reply.json installers || finish
grep -Eqx '[0-9]+' "$scratch/logs/port" && [ "$(wc -l <"$scratch/logs/port")" = 1 ] \
    || fail "the port is not one line of digits: $(cat "$scratch/logs/port")"

[ "$(status_of GET /installers/vexo.pak)" = 200 ] && cmp -s "$scratch/logs/body" installers/vexo.pak \
    || fail "GET of the package does not give its bytes"
[ "$(status_of GET /installers/vexo.dat)" = 200 ] && [ "$(cat "$scratch/logs/body")" = config ] \
    || fail "GET of the configuration does not give its bytes"
while read -r name path; do
    [ "$(status_of GET "$path")" = 404 ] || fail "$name: $path is not 404"
done <<'TABLE'
missing-file        /installers/vexo.exe
parent-folder       /installers/..%2Foutside.txt
encoded-dots        /installers/%2E%2E
outside-installers  /outside.txt
folder-itself       /installers/
TABLE

[ "$(status_of POST /installers/metrics '{"event":5}')" = 200 ] \
    && [ "$(cat "$scratch/logs/body")" = '{"open":"https://example.test/welcome"}' ] \
    || fail "a metric event is not answered with the reply file"
[ "$(status_of POST /installers/metrics $'{"event":\n 9}')" = 200 ] || fail "a second metric event is refused"
printf '{"message":"changed"}' >reply.json
status_of POST /installers/metrics '{"event":8}' >/dev/null
[ "$(cat "$scratch/logs/body")" = '{"message":"changed"}' ] || fail "the reply file is not read for every event"
[ "$(cat metrics.log)" = $'{"event":5}\n{"event":  9}\n{"event":8}' ] \
    || fail "the log does not hold one line per event: $(cat metrics.log)"

taken=$port
# Bounded: a server that shared the port would never return.
MKSETUP_RUNNER="timeout 10" check "a port in use" 2 - serve --port "$taken" installers
[ -e taken.log ] && fail "a refused start created its log"
kill -TERM "$server_pid"
wait "$server_pid"
code=$?
[ $code = 0 ] || fail "serve ends with $code on SIGTERM, not 0: $(cat "$scratch/logs/serve.err")"
server_pid=

# Without a reply file the answer is empty; without a log nothing is written.
start_server "$scratch/logs/port2" --port 0 installers || finish
[ "$(status_of POST /installers/metrics '{"event":5}')" = 200 ] && [ ! -s "$scratch/logs/body" ] \
    || fail "without a reply file the answer is not empty"
stop_server
wait "$server_pid" 2>/dev/null
server_pid=

check "a missing folder" 2 - serve no-such-folder
check "a file as the folder" 2 - serve reply.json
check "a missing reply file" 2 - serve --reply no-reply.json installers
check "a metrics log in a missing folder" 2 - serve --metrics-log no/such/metrics.log installers
check "a port out of range" 2 - serve --port 70000 installers
check "an address that is not ours" 2 - serve --bind 192.0.2.1 installers
check "no folder" 2 - serve

finish
