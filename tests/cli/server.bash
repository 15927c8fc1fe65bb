# Shared by the scripts that run `mksetup serve`: starting it, talking to it
# and stopping it. Sourced after common.bash.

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

# Stops the server with SIGTERM and sets $stop_status to its exit code.
stop_server_cleanly() {
    kill -TERM "$server_pid"
    stop_status=0
    wait "$server_pid" || stop_status=$?
    server_pid=
}

status_of() {  # METHOD PATH [DATA]
    curl -s -o "$scratch/logs/body" -w '%{http_code}' -X "$1" ${3:+--data-binary "$3"} "http://127.0.0.1:$port$2"
}

# Posts an event as Setup would, with Setup's User-Agent; the status code.
post_event() {  # BODY [USER_AGENT]
    curl -s -o "$scratch/logs/body" -w '%{http_code}' -A "${2:-$SETUP_AGENT}" --data-binary "$1" \
        "http://127.0.0.1:$port/installers/metrics"
}
SETUP_AGENT="Setup/1.1 (Windows 10 Build 18362; x64; en-US)"

# The events of a SQLite store, one a line: code|product|machine|user_agent|client.
stored_events() {  # STORE
    python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for row in db.execute("SELECT event, product, machine, user_agent, client FROM setup_events ORDER BY id"):
    print("|".join(str(value) for value in row))
PY
}
