#!/bin/bash
# A 256 MiB download from a local `mksetup serve`, once through Setup's
# FileDownloader under Wine and once with curl, three rounds each; prints
# both throughputs (the median round), their ratio (target: at least 0.5)
# and the processor time of each download.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mksetup=$root/build/native/mksetup
downloader=$root/build/windows/bench/bench_download.exe
for program in "$mksetup" "$downloader"; do
    [ -x "$program" ] || [ -f "$program" ] || { echo "missing $program: run make build first"; exit 2; }
done
command -v curl >/dev/null || { echo "curl is missing (scripts/deps installs it)"; exit 2; }

work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

size=$((256 * 1024 * 1024))
mkdir "$work/installers"
head -c "$size" /dev/urandom >"$work/installers/bench.pak"
"$mksetup" serve "$work/installers" >"$work/port" 2>"$work/serve.err" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(head -n 1 "$work/port")/installers/bench.pak"

median() { sort -g | sed -n 2p; }

: >"$work/setup.rates"
: >"$work/curl.rates"
for round in 1 2 3; do
    # Setup's client under Wine; the program times the download itself, so
    # Wine's start-up is not counted.
    "$root/scripts/wine-run" "$root/scripts/wine-exec" "$downloader" "$url" "Z:$work/setup.out" >"$work/setup.log" 2>&1 \
        || { cat "$work/setup.log"; exit 1; }
    line=$(grep '^bytes=' "$work/setup.log")
    [ "$(cut -d' ' -f1 <<<"$line")" = "bytes=$size" ] || { echo "Setup's download is incomplete: $line"; exit 1; }
    cmp -s "$work/setup.out" "$work/installers/bench.pak" || { echo "Setup's download differs from the file"; exit 1; }
    rm -f "$work/setup.out"
    sed -E 's/.*mib_per_second=([0-9.]+) cpu_seconds=([0-9.]+)/\1 \2/' <<<"$line" >>"$work/setup.rates"

    # curl writing to a file on the same disk; its processor time from bash.
    TIMEFORMAT='%U %S'
    { time curl -s -o "$work/curl.out" -w '%{size_download} %{speed_download}\n' "$url" >"$work/curl.log"; } 2>"$work/curl.time"
    read -r got speed <"$work/curl.log"
    [ "$got" = "$size" ] || { echo "curl's download is incomplete: $got bytes"; exit 1; }
    rm -f "$work/curl.out"
    read -r user system <"$work/curl.time"
    awk -v s="$speed" -v u="$user" -v k="$system" 'BEGIN { printf "%.1f %.3f\n", s / 1048576, u + k }' >>"$work/curl.rates"
    echo "round $round: Setup $(cut -d' ' -f1 <(tail -n 1 "$work/setup.rates")) MiB/s, curl $(cut -d' ' -f1 <(tail -n 1 "$work/curl.rates")) MiB/s"
done

setup_rate=$(cut -d' ' -f1 "$work/setup.rates" | median)
curl_rate=$(cut -d' ' -f1 "$work/curl.rates" | median)
setup_cpu=$(cut -d' ' -f2 "$work/setup.rates" | median)
curl_cpu=$(cut -d' ' -f2 "$work/curl.rates" | median)
awk -v s="$setup_rate" -v c="$curl_rate" -v sc="$setup_cpu" -v cc="$curl_cpu" 'BEGIN {
    printf "256 MiB from mksetup serve on 127.0.0.1 (median of 3 rounds)\n"
    printf "  Setup (FileDownloader, WinINet under Wine): %8.1f MiB/s, processor time %.2f s\n", s, sc
    printf "  curl:                                       %8.1f MiB/s, processor time %.2f s\n", c, cc
    printf "  ratio Setup / curl: %.2f (target: at least 0.50)\n", s / c
}'
