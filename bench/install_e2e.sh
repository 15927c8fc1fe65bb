#!/usr/bin/env bash
# End-to-end silent installation of a package of about 100 MB from the local
# server under Wine: the time of each phase, apart from the pauses the flows
# prescribe, and the peak memory of setup.exe. The phases are read from the
# progress windows' status lines (hidden in a silent run, but there), which
# helper_setup_driver.exe watches with time stamps on the shared clock.
#
#   bench/install_e2e.sh        (`make bench` runs it)
#   BENCH_MIB=20 bench/install_e2e.sh   a smaller package
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-install
mib=${BENCH_MIB:-100}

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
driver=$root/build/windows/tests/helper_setup_driver.exe
install_dir="$WINEPREFIX/drive_c/Program Files/Vexo"
now() { date +%s%3N; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%7.2f s", ms / 1000 }'; }

# The package is made once per size: packing incompressible data takes a while.
mkdir -p "$work/served"
if [ ! -f "$work/served/vexo-$mib.pak" ]; then
  rm -rf "$work/product"
  mkdir -p "$work/product/data"
  cp "$root/build/windows/demo/vexo.exe" "$work/product/vexo.exe"
  echo bench >"$work/product/version.txt"
  # Incompressible, like the media and archives that make products large.
  for part in $(seq 1 $((mib / 10))); do
    head -c $((10 * 1024 * 1024)) /dev/urandom >"$work/product/data/part-$part.bin"
  done
  started=$(now)
  "$mksetup" pack --key "$root/tests/keys/test.key" --version bench "$work/product" "$work/served/vexo-$mib.pak"
  echo "packing (mksetup pack, not part of the installation): $(seconds $(($(now) - started)))"
fi
cp "$work/served/vexo-$mib.pak" "$work/served/vexo.pak"
cat >"$work/config.json" <<'JSON'
{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [], "desk": true, "metric": false }
JSON
"$mksetup" config --key "$root/tests/keys/test.key" "$work/config.json" "$work/served/vexo.dat"
echo "package: $(($(stat -c %s "$work/served/vexo.pak") / 1024 / 1024)) MiB, $(find "$work/product" -type f | wc -l) files"

"$mksetup" serve "$work/served" >"$work/server.port" 2>"$work/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/server.port" ] && break; sleep 0.05; done
port=$(head -n 1 "$work/server.port")

rm -rf "$install_dir" "$work/run"
mkdir -p "$work/run"
cp "$root/build/windows/setup.exe" "$work/run/setup.exe"
# The high-water mark of resident memory of a process until it ends, in KiB.
peak_memory_kib() { # PID
  local peak=0 hwm
  while kill -0 "$1" 2>/dev/null; do
    hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true)
    [ -n "$hwm" ] && [ "$hwm" -gt "$peak" ] && peak=$hwm
    sleep 0.05
  done
  echo "$peak"
}

# A warm start for Wine, so the first run does not pay for the prefix; it
# also tells what any program costs under Wine.
wine "$driver" entry Vexo >/dev/null 2>&1 </dev/null &
baseline_kib=$(peak_memory_kib $!)

wine "$driver" watch 600 >"$work/watch.log" 2>&1 </dev/null &
watcher=$!
sleep 0.5
started=$(now)
wine "$work/run/setup.exe" /VERYSILENT "/URL:http://127.0.0.1:$port" >"$work/setup.log" 2>&1 </dev/null &
setup=$!
# The wine command becomes the Windows process, so its high-water mark of
# resident memory is setup.exe's (Wine's own share included).
peak_kib=$(peak_memory_kib "$setup")
status=0
wait "$setup" || status=$?
ended=$(now)
wait "$watcher" || true
tr -d '\r' <"$work/watch.log" >"$work/timeline.txt"

# The time stamp of the first status line that begins with TEXT after AFTER.
at() { # TEXT [AFTER]
  awk -F'\t' -v text="$1" -v after="${2:-0}" '$1 >= after && index($2, text) == 1 { print $1; exit }' "$work/timeline.txt"
}
# The next change of the progress windows after the one at AT: a window
# closing, or the next one taking its place.
next_change() { awk -F'\t' -v at="$1" '$1 > at { print $1; exit }' "$work/timeline.txt"; }

config_start=$(at "Initializing setup")
config_done=$(at "Verifying download..." "$config_start")
config_gone=$(next_change "$config_done")
download_start=$(at "Downloading setup files" "$config_gone")
download_done=$(at "Verifying download..." "$download_start")
download_gone=$(next_change "$download_done")
preparing=$(at "Preparing to install..." "$download_gone")
installing=$(at "Installing the application..." "$preparing")
initializing=$(at "Initializing product..." "$installing")
complete=$(at "Installation complete!" "$initializing")
for mark in config_start config_done config_gone download_start download_done download_gone preparing installing \
  initializing complete; do
  [ -n "${!mark}" ] || {
    echo "the progress windows never showed the step '$mark' (exit code $status); timeline:" >&2
    cat "$work/timeline.txt" >&2
    exit 1
  }
done

work_ms=$(((config_start - started) + (config_done - config_start) + (download_start - config_gone) +
  (download_done - download_start) + (preparing - download_gone) + (complete - installing)))
echo "exit code: $status"
echo "phases (work):"
echo "  start-up until the configuration download  $(seconds $((config_start - started)))"
echo "  configuration download                     $(seconds $((config_done - config_start)))"
echo "  start-up after it, until the download      $(seconds $((download_start - config_gone)))"
echo "  package download                           $(seconds $((download_done - download_start)))"
echo "  verification (signature of the package)    $(seconds $((preparing - download_gone)))"
echo "  unpacking                                  $(seconds $((initializing - installing)))"
echo "  finishing (commands, links, uninstaller)   $(seconds $((complete - initializing)))"
echo "  all work                                   $(seconds $work_ms)"
echo "prescribed pauses:"
echo "  two download windows closing (2 s each)    $(seconds $(((config_gone - config_done) + (download_gone - download_done))))"
echo "  before unpacking (1 s)                     $(seconds $((installing - preparing)))"
echo "  after \"Installation complete!\" (1 + 2 s)   $(seconds $((ended - complete)))"
echo "total: $(seconds $((ended - started)))"
echo "peak resident memory of setup.exe under Wine: $((peak_kib / 1024)) MiB" \
  "(a program that does next to nothing: $((baseline_kib / 1024)) MiB)"
rm -rf "$install_dir"
[ "$status" -eq 0 ]
