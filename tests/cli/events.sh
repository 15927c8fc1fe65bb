#!/bin/bash
# mksetup serve --events: every event Setup posts is stored whole in a SQLite
# file, with the time, the User-Agent and the client's address; anything else
# is answered 400 and counted, and the server goes on serving; a clean stop
# loses nothing and says what was stored and refused.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/server.bash"

mkdir installers
printf '{"msg":"thanks"}' >reply.json
event() { printf '{"event":%s,"prod":"Vexo","uuid":"anon-%s"}' "$1" "$2"; }

start_server "$scratch/logs/port" --events events.sqlite --metrics-log metrics.log --reply reply.json installers || finish
before=$(date +%s%3N)
[ "$(post_event "$(event 5 A)")" = 200 ] && [ "$(cat "$scratch/logs/body")" = '{"msg":"thanks"}' ] \
    || fail "a good event is not answered with the reply file"

# name | body (printf format) | extra curl arguments
while IFS='|' read -r name body extra; do
    printf -- "$body" >"$scratch/logs/post"
    extra=$(printf -- "$extra")
    # shellcheck disable=SC2086
    status=$(curl -s -o "$scratch/logs/body" -w '%{http_code}' -A "$SETUP_AGENT" $extra \
        --data-binary @"$scratch/logs/post" "http://127.0.0.1:$port/installers/metrics")
    [ "$status" = 400 ] || fail "$name: answered $status, not 400"
done <<'TABLE'
empty body||
plain text|event=5&prod=Vexo|
cut off|{"event":5,"prod":"Vexo"|
not UTF-8|{"event":5,"prod":"Vex\xff","uuid":"anon-B"}|
an array|[5,"Vexo","anon-B"]|
no uuid|{"event":5,"prod":"Vexo"}|
an extra member|{"event":5,"prod":"Vexo","uuid":"anon-B","os":"x"}|
event twice|{"event":5,"event":9,"prod":"Vexo","uuid":"anon-B"}|
event as text|{"event":"5","prod":"Vexo","uuid":"anon-B"}|
event as a float|{"event":5.0,"prod":"Vexo","uuid":"anon-B"}|
event past 32 bits|{"event":4294967296,"prod":"Vexo","uuid":"anon-B"}|
prod as a number|{"event":5,"prod":7,"uuid":"anon-B"}|
a NUL in prod|{"event":5,"prod":"a\\u0000b","uuid":"anon-B"}|
a User-Agent that is not UTF-8|{"event":5,"prod":"Vexo","uuid":"anon-B"}|-H User-Agent:\xff
TABLE
# Over 4 KiB, announced by Content-Length or sent in chunks; and a body of
# a megabyte, of which only the first 4 KiB are ever read.
head -c 5000 /dev/zero | tr '\0' ' ' >"$scratch/logs/large"
event 5 B >>"$scratch/logs/large"
head -c 1000000 /dev/zero | tr '\0' ' ' >"$scratch/logs/huge"
for how in "" "-H Transfer-Encoding:chunked"; do
    for file in large huge; do
        # shellcheck disable=SC2086
        status=$(curl -s -o /dev/null -w '%{http_code}' $how --data-binary @"$scratch/logs/$file" \
            "http://127.0.0.1:$port/installers/metrics")
        [ "$status" = 400 ] || fail "a $file body ${how:+in chunks }is answered $status, not 400"
    done
done
[ "$(post_event "$(event 9 A)")" = 200 ] || fail "after the refusals a good event is not taken"
[ "$(status_of GET /installers/report)" = 404 ] || fail "a report page without --report-token"

# Fifty events from ten clients at once, and the server stopped while they
# arrive: every event answered 200 is in the store.
seq 50 | xargs -P 10 -I{} curl -s -o /dev/null -w '%{http_code}\n' -A "$SETUP_AGENT" \
    --data-binary "$(event 1 C)" "http://127.0.0.1:$port/installers/metrics" >"$scratch/logs/burst" &
burst=$!
sleep 0.1
stop_server_cleanly
wait $burst
[ "$stop_status" = 0 ] || fail "serve ends with $stop_status on SIGTERM: $(cat "$scratch/logs/serve.err")"
answered=$(grep -c '^200$' "$scratch/logs/burst")
stored=$(stored_events events.sqlite | grep -c '^1|')
[ "$stored" -ge "$answered" ] && [ "$stored" -le 50 ] \
    || fail "$answered events of the burst were answered 200, $stored stored"
after=$(date +%s%3N)

total=$((stored + 2))
summary=$(sed -n 2p "$scratch/logs/port")
[[ $summary == "stopped: $total events stored, 18 posts refused ("* ]] || fail "the summary at the stop: [$summary]"
for part in "not JSON 4" "not an object 1" "missing member 1" "unknown member 1" "repeated member 1" "wrong type 4" "unusable text 2" "too large 4"; do
    [[ $summary == *"$part"* ]] || fail "the summary lacks '$part': [$summary]"
done

# What is stored is what was posted, with the request's User-Agent and address.
first=$(stored_events events.sqlite | head -n 2 | paste -sd';')
[ "$first" = "5|Vexo|anon-A|$SETUP_AGENT|127.0.0.1;9|Vexo|anon-A|$SETUP_AGENT|127.0.0.1" ] \
    || fail "the stored events: [$first]"
times=$(python3 -c "import sqlite3; print(*sqlite3.connect('events.sqlite').execute('SELECT min(received_ms), max(received_ms) FROM setup_events').fetchone())")
read -r earliest latest <<<"$times"
[ "$earliest" -ge "$before" ] && [ "$latest" -le "$after" ] || fail "times received $times outside $before..$after"
# The log holds the events taken, and nothing refused.
[ "$(wc -l <metrics.log)" = "$total" ] && ! grep -q 'anon-B' metrics.log || fail "the log: $(head -c 300 metrics.log)"
# The refusals are counted in the store as well.
refusals=$(python3 -c "import sqlite3; print(sum(c for (c,) in sqlite3.connect('events.sqlite').execute('SELECT count FROM setup_refused_posts')))")
[ "$refusals" = 18 ] || fail "the store counts $refusals refused posts, not 18"

# Behind a proxy the client is the address the proxy names; the store file
# grows, and its earlier events stay.
start_server "$scratch/logs/port2" --events events.sqlite --behind-proxy installers || finish
curl -s -o /dev/null -A "$SETUP_AGENT" -H 'X-Real-IP: 203.0.113.7' --data-binary "$(event 8 D)" \
    "http://127.0.0.1:$port/installers/metrics"
stop_server_cleanly
[ "$(stored_events events.sqlite | tail -n 1)" = "8|Vexo|anon-D|$SETUP_AGENT|203.0.113.7" ] \
    || fail "behind a proxy: $(stored_events events.sqlite | tail -n 1)"
[ "$(stored_events events.sqlite | wc -l)" = $((total + 1)) ] || fail "a second collector lost earlier events"

printf 'not a database, but a file that must stay' >notes.txt
check "a store in a missing folder" 2 - serve --events no/such/events.sqlite installers
check "a store that is no database" 2 - serve --events notes.txt installers
[ "$(cat notes.txt)" = 'not a database, but a file that must stay' ] || fail "the file was changed"
check "a report token without a store" 2 - serve --report-token abcdefghijklmnopqrstuvwxyz installers
check "a short report token" 2 - serve --events events.sqlite --report-token short installers
check "a report token with a space" 2 - serve --events events.sqlite --report-token "abcdefghijklm nopqrstuvwxyz" installers
check "a token and a token file" 2 - serve --events events.sqlite --report-token abcdefghijklmnopqrstuvwxyz \
    --report-token-file notes.txt installers
check "a missing token file" 2 - serve --events events.sqlite --report-token-file no-token.txt installers

finish
