#!/bin/bash
# mksetup serve: installer files by GET, metric events by POST into the log
# with the reply file's content as the answer, the port printed as one line,
# a clean stop on SIGTERM, and refusals that say why.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/server.bash"

mkdir installers
head -c 3000000 /dev/urandom >installers/vexo.pak  # several of the server's 1 MiB pieces
printf 'config' >installers/vexo.dat
printf 'secret' >outside.txt
printf '{"open":"https://example.test/welcome"}' >reply.json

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

# Ranges: a download that broke off asks for the rest, with the ETag of the
# first answer in If-Range; a file that changed meanwhile comes whole.
headers_of() {  # RANGE IF_RANGE: fetches the package, headers to logs/headers, body to logs/body
    curl -s -D "$scratch/logs/headers" -o "$scratch/logs/body" ${1:+-H "Range: $1"} ${2:+-H "If-Range: $2"} \
        "http://127.0.0.1:$port/installers/vexo.pak"
}
header() { grep -i "^$1:" "$scratch/logs/headers" | cut -d' ' -f2- | tr -d '\r'; }
status_line() { head -n 1 "$scratch/logs/headers" | cut -d' ' -f2; }

headers_of "" ""
etag=$(header ETag)
modified=$(header Last-Modified)
[[ $etag =~ ^\"[0-9a-f]+-[0-9a-f]+-[0-9a-f]+\"$ ]] || fail "no strong ETag: [$etag]"
[ -n "$modified" ] || fail "no Last-Modified"
[ "$(header Accept-Ranges)" = bytes ] || fail "ranges are not announced"
size=3000000
tail -c +101 installers/vexo.pak >"$scratch/logs/from100"
head -c 10 installers/vexo.pak >"$scratch/logs/first10"
tail -c 10 installers/vexo.pak >"$scratch/logs/last10"
cat >"$scratch/logs/empty"
# name | Range | If-Range | status | Content-Range | expected body
while IFS='|' read -r name range if_range want_status want_range want_body; do
    headers_of "$range" "$if_range"
    [ "$(status_line)" = "$want_status" ] || fail "$name: status $(status_line), not $want_status"
    [ "$(header Content-Range)" = "$want_range" ] || fail "$name: Content-Range [$(header Content-Range)], not [$want_range]"
    cmp -s "$scratch/logs/body" "$want_body" || fail "$name: not the expected bytes"
done <<TABLE
rest-of-file|bytes=100-||206|bytes 100-2999999/$size|$scratch/logs/from100
rest-same-etag|bytes=100-|$etag|206|bytes 100-2999999/$size|$scratch/logs/from100
rest-same-date|bytes=100-|$modified|206|bytes 100-2999999/$size|$scratch/logs/from100
first-ten|bytes=0-9||206|bytes 0-9/$size|$scratch/logs/first10
last-ten|bytes=-10||206|bytes 2999990-2999999/$size|$scratch/logs/last10
end-past-the-file|bytes=2999990-9999999||206|bytes 2999990-2999999/$size|$scratch/logs/last10
other-etag|bytes=100-|"0-0-0"|200||installers/vexo.pak
weak-etag|bytes=100-|W/$etag|200||installers/vexo.pak
other-date|bytes=100-|Thu, 01 Jan 1970 00:00:00 GMT|200||installers/vexo.pak
several-ranges|bytes=0-9,20-29||200||installers/vexo.pak
at-the-end|bytes=$size-||416|bytes */$size|$scratch/logs/empty
past-the-end|bytes=5000000-||416|bytes */$size|$scratch/logs/empty
empty-suffix|bytes=-0||416|bytes */$size|$scratch/logs/empty
TABLE
# A Range that cannot be read at all the HTTP library refuses itself, before
# the server sees the request.
for range in "items=0-9" "bytes=9-0"; do
    headers_of "$range" ""
    [ "$(status_line)" = 416 ] && [ ! -s "$scratch/logs/body" ] || fail "$range: status $(status_line), not 416"
done

# Another file of the same size under the same name is another version.
head -c "$size" /dev/urandom >installers/vexo.pak.new
touch -d '@1700000000' installers/vexo.pak.new
mv installers/vexo.pak.new installers/vexo.pak
headers_of "bytes=100-" "$etag"
[ "$(status_line)" = 200 ] && cmp -s "$scratch/logs/body" installers/vexo.pak \
    || fail "a changed file is sent in part to an If-Range of the old one"
[ "$(header ETag)" != "$etag" ] || fail "the ETag did not change with the file"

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
