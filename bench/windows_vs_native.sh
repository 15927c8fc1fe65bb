#!/usr/bin/env bash
# The shipped Windows build under Wine against the native build of the same
# code: unpacking (`mksetup.exe unpack` against `mksetup unpack`, the
# package of bench/peer_install.sh's tree, median of three) and streamed
# signature verification (bench_verify_stream, best of three). Target for
# both: the Windows build within 1.15 x the native one. Unpacking is also
# timed with one decoding thread and with one per processor under Wine
# (bench_unpack_threads.exe).
#
#   bench/windows_vs_native.sh        (`make bench` runs it)
#   MKSETUP=... MKSETUP_EXE=... bench/windows_vs_native.sh   other builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-windows-native

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
mksetup_exe=${MKSETUP_EXE:-$root/build/windows/mksetup.exe}
verify=$root/build/native/bench/bench_verify_stream
verify_exe=$root/build/windows/bench/bench_verify_stream.exe
threads_exe=$root/build/windows/bench/bench_unpack_threads.exe
require_built "$mksetup" "$mksetup_exe" "$verify" "$verify_exe" "$threads_exe"

mkdir -p "$work"
package=$work/tree.pak
pack_real_tree "$mksetup" "$root/build/bench-peer/tree" "$package"
echo "package: $(tree_summary "$root/build/bench-peer/tree"), $(($(stat -c %s "$package") / 1048576)) MiB"

# Wine's own start-up, which every program run under it pays.
wine "$mksetup_exe" --help >/dev/null 2>&1 </dev/null || true
: >"$work/start.times"
for _ in 1 2 3; do run_ms "$work/start.log" wine "$mksetup_exe" --help >>"$work/start.times"; done

: >"$work/native.times"
: >"$work/windows.times"
for _ in 1 2 3; do
  rm -rf "$work/out"
  run_ms_cpu "$work/native.log" "$mksetup" unpack "$package" "$work/out" >>"$work/native.times"
  rm -rf "$work/out"
  run_ms_cpu "$work/windows.log" wine "$mksetup_exe" unpack "Z:$package" "Z:$work/out" >>"$work/windows.times"
done
diff -rq "$root/build/bench-peer/tree" "$work/out" >/dev/null || { echo "mksetup.exe unpacked another tree"; exit 1; }
rm -rf "$work/out"
native_ms=$(median_of_column 1 <"$work/native.times")
windows_ms=$(median_of_column 1 <"$work/windows.times")
start_ms=$(median <"$work/start.times")
echo "unpacking: mksetup (native) $(seconds "$native_ms") ($(seconds "$(median_of_column 2 <"$work/native.times")")" \
  "processor), mksetup.exe under Wine $(seconds "$windows_ms")" \
  "($(seconds "$(median_of_column 2 <"$work/windows.times")") processor; Wine's start-up alone: $(seconds "$start_ms"))"
awk -v w="$windows_ms" -v n="$native_ms" -v s="$start_ms" 'BEGIN {
  r = (w - s) / n
  printf "unpacking ratio, Windows build to native, less Wine'"'"'s start-up: %.2f (target <= 1.15: %s); whole runs: %.2f\n",
    r, r <= 1.15 ? "met" : "MISSED", w / n }'

best_rate() { sed -n 's/.*best \([0-9.]*\) MB\/s.*/\1/p' "$1"; }
"$verify" >"$work/verify-native.log"
"$root/scripts/wine-exec" "$verify_exe" >"$work/verify-windows.log" 2>&1
native_rate=$(best_rate "$work/verify-native.log")
windows_rate=$(best_rate "$work/verify-windows.log")
[ -n "$native_rate" ] && [ -n "$windows_rate" ] || { echo "bench_verify_stream printed no rate"; exit 1; }
awk -v w="$windows_rate" -v n="$native_rate" 'BEGIN {
  r = n / w
  printf "verification: native %.1f MB/s, Windows build under Wine %.1f MB/s; time ratio %.2f (target <= 1.15: %s)\n",
    n, w, r, r <= 1.15 ? "met" : "MISSED" }'

echo "unpacking with one and with several decoding threads, Windows build under Wine:"
"$root/scripts/wine-exec" "$threads_exe" >"$work/threads.log" 2>&1
tr -d '\r' <"$work/threads.log" | sed 's/^/  /'
