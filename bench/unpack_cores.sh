#!/usr/bin/env bash
# Unpacking a package of real files (bench/lib/common.bash: libraries,
# programs and texts, at least 60 MB and 200 files) on one processor and on
# two (taskset), taken alternately, three runs each, the median of each:
# `mksetup unpack` natively (whole runs), `mksetup.exe unpack` under Wine and
# setup.exe installing the package silently from beside it, these two timed
# from the birth of the folder they unpack into to the last file written
# (Wine's start-up and Setup's other steps left out). Processor times are
# those of whole runs.
# Target for each: two processors at least 1.7 x faster than one. The
# processor times (user and system) are printed beside: the machine may be
# shared, and wall-clock ratios are only worth something on a quiet one.
#
#   bench/unpack_cores.sh             (`make bench` runs it)
#   MKSETUP=... MKSETUP_EXE=... SETUP_EXE=... bench/unpack_cores.sh   other builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-unpack-cores

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
mksetup_exe=${MKSETUP_EXE:-$root/build/windows/mksetup.exe}
setup_exe=${SETUP_EXE:-$root/build/windows/setup.exe}
require_built "$mksetup" "$mksetup_exe" "$setup_exe"
command -v taskset >/dev/null || { echo "taskset is missing (util-linux)"; exit 2; }
[ "$(nproc)" -ge 2 ] || { echo "this bench needs two processors"; exit 2; }

mkdir -p "$work/setup"
tree=$root/build/bench-peer/tree
package=$work/setup/Vexo-setup.pak
pack_real_tree "$mksetup" "$tree" "$package" --version bench
printf '%s\n' '{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [],' \
  '"desk": false, "metric": false }' >"$work/config.json"
"$mksetup" config --key "$root/tests/keys/test.key" "$work/config.json" "$work/setup/Vexo-setup.dat"
cp "$setup_exe" "$work/setup/setup.exe"
largest=$(find "$tree" -type f -printf '%s\n' | sort -n | tail -n 1)
echo "corpus: $(tree_summary "$tree"), largest file $((largest / 1048576)) MB;" \
  "package $(($(stat -c %s "$package") / 1048576)) MiB"

# Milliseconds from the birth of FOLDER to the last change of a file in it
# other than the uninstaller's.
unpacking_ms() { # FOLDER
  local born last
  born=$(date -d "$(stat -c %w "$1")" +%s%3N)
  last=$(find "$1" -type f ! -name 'unins000.*' -printf '%T@\n' | sort -n | tail -n 1)
  awk -v b="$born" -v l="$last" 'BEGIN { printf "%d\n", l * 1000 - b }'
}

# A warm start for Wine, on every processor: the Wine server started now
# keeps its own affinity whatever the runs below are given.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

setup_dir=$WINEPREFIX/drive_c/Program\ Files/Vexo
native_out=$work/out
wine_out=$WINEPREFIX/drive_c/unpack-cores
for cores in 1 2; do : >"$work/native-$cores.times" >"$work/wine-$cores.times" >"$work/setup-$cores.times"; done
for round in 1 2 3; do
  for cores in 1 2; do
    cpus=$([ "$cores" -eq 1 ] && echo 0 || echo 0,1)
    rm -rf "$native_out"
    run_ms_cpu "$work/native.log" taskset -c "$cpus" "$mksetup" unpack "$package" "$native_out" \
      >>"$work/native-$cores.times"
    same_tree "$tree" "$native_out" || { echo "mksetup unpacked another tree"; exit 1; }
    rm -rf "$wine_out"
    run_ms_cpu "$work/wine.log" taskset -c "$cpus" wine "$mksetup_exe" unpack "Z:$package" 'C:\unpack-cores' \
      >/dev/null
    same_tree "$tree" "$wine_out" || { echo "mksetup.exe unpacked another tree"; exit 1; }
    echo "$(unpacking_ms "$wine_out") $(tail -n 1 "$work/wine.log.cpu" | awk '{ printf "%d", ($1 + $2) * 1000 }')" \
      >>"$work/wine-$cores.times"
    rm -rf "$setup_dir"
    run_ms_cpu "$work/setup.log" taskset -c "$cpus" wine "$work/setup/setup.exe" /VERYSILENT /URL:http://127.0.0.1:9 \
      >/dev/null
    same_installed_tree "$tree" "$setup_dir" || { echo "Setup's tree differs"; exit 1; }
    echo "$(unpacking_ms "$setup_dir") $(tail -n 1 "$work/setup.log.cpu" | awk '{ printf "%d", ($1 + $2) * 1000 }')" \
      >>"$work/setup-$cores.times"
  done
  echo "round $round: one processor $(tail -n 1 "$work/native-1.times" | cut -d' ' -f1) ms native," \
    "$(tail -n 1 "$work/wine-1.times" | cut -d' ' -f1) ms under Wine, Setup $(tail -n 1 "$work/setup-1.times" | cut -d' ' -f1) ms;" \
    "two $(tail -n 1 "$work/native-2.times" | cut -d' ' -f1) ms, $(tail -n 1 "$work/wine-2.times" | cut -d' ' -f1) ms," \
    "$(tail -n 1 "$work/setup-2.times" | cut -d' ' -f1) ms"
done
rm -rf "$native_out" "$wine_out" "$setup_dir"

report() { # LABEL NAME
  local one two
  one=$(median_of_column 1 <"$work/$2-1.times")
  two=$(median_of_column 1 <"$work/$2-2.times")
  awk -v label="$1" -v one="$one" -v two="$two" -v cpu1="$(median_of_column 2 <"$work/$2-1.times")" \
    -v cpu2="$(median_of_column 2 <"$work/$2-2.times")" 'BEGIN {
    r = one / two
    printf "%s: one processor %.2f s (%.2f s processor), two %.2f s (%.2f s processor); speed-up %.2f x (target >= 1.7: %s)\n",
      label, one / 1000, cpu1 / 1000, two / 1000, cpu2 / 1000, r, (r >= 1.7 ? "met" : "MISSED") }'
}
report "mksetup unpack (native)" native
report "mksetup.exe unpack under Wine, unpacking" wine
report "setup.exe under Wine, unpacking" setup
