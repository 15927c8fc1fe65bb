#!/usr/bin/env bash
# mksetup pack of products made of 16 MiB files of random bytes (which LZMA
# cannot shrink, the worst case for time and memory):
# - peak resident memory for a 48 MiB and a 320 MiB folder with 2 jobs:
#   goal flat (growth <= 32 MiB) and at most 512 MiB;
# - peak resident memory for a folder of two 64 MiB files with 2 jobs, whose
#   entries are larger than the writer keeps in memory: goal within 32 MiB
#   of the 48 MiB folder's (flat in the size of the largest file too);
# - time of a 32 MiB folder (two files) with 2 jobs / with 1 job: goal <= 0.6;
# - the same 2-job time / the sum of `xz --format=lzma` at the encoder's
#   settings (level 5, the dictionary sized to the 16 MiB file) over the same
#   files one after the other: goal <= 0.6 on 2 processors.
# The files are made once and kept in build/bench-pack for the next run.
#
#   bench/pack.sh                  (`make bench` runs it)
#   MKSETUP=... bench/pack.sh      another build
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-pack
mksetup=${MKSETUP:-$root/build/native/mksetup}
[ -x "$mksetup" ] || { echo "missing $mksetup: run make build first"; exit 2; }
for tool in xz /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps installs it)"; exit 2; }
done
mib=1048576
key=$root/tests/keys/test.key

# A folder of COUNT files, the first COUNT of the 20 random files (links,
# so that each exists once on disk).
make_tree() { # NAME COUNT
  local i
  mkdir -p "$work/files" "$work/$1"
  for ((i = 0; i < $2; i++)); do
    [ -f "$work/files/part$i.bin" ] || head -c $((16 * mib)) /dev/urandom >"$work/files/part$i.bin"
    ln -f "$work/files/part$i.bin" "$work/$1/part$i.bin"
  done
}
make_tree tree48 3
make_tree tree32 2
make_tree tree320 20
mkdir -p "$work/tree128"
for i in 0 1; do
  [ -f "$work/files/large$i.bin" ] || head -c $((64 * mib)) /dev/urandom >"$work/files/large$i.bin"
  ln -f "$work/files/large$i.bin" "$work/tree128/large$i.bin"
done

# Runs a command; prints "PEAK_MIB SECONDS".
measure() {
  /usr/bin/time -f '%M %e' -o "$work/time.out" "$@" >"$work/run.log" 2>&1 </dev/null ||
    { echo "$* failed: $(tail -c 300 "$work/run.log")" >&2; exit 1; }
  awk '{ printf "%d %s\n", $1 / 1024, $2 }' "$work/time.out"
}
pack() { # JOBS TREE
  measure "$mksetup" pack --quiet --jobs "$1" --key "$key" "$work/$2" "$work/$2.pak"
}
verdict() { awk -v v="$1" -v goal="$2" 'BEGIN { print (v <= goal) ? "met" : "MISSED" }'; }

echo "pack: files of 16 MiB of random bytes; $(nproc) processors"
# (Assignments, not pipes: a failed run ends the script.)
run=$(pack 2 tree48)
peak48=${run% *}
run=$(pack 2 tree320)
peak320=${run% *}
growth=$((peak320 - peak48))
echo "peak memory, 2 jobs: 48 MiB folder $peak48 MiB, 320 MiB folder $peak320 MiB;" \
  "growth $growth MiB (goal <= 32: $(verdict "$growth" 32)), peak (goal <= 512: $(verdict "$peak320" 512))"

run=$(pack 2 tree128)
peak128=${run% *}
growth=$((peak128 - peak48))
echo "peak memory, 2 jobs: two 64 MiB files $peak128 MiB; growth over the 48 MiB folder $growth MiB" \
  "(goal <= 32: $(verdict "$growth" 32))"

run=$(pack 1 tree32)
one=${run#* }
run=$(pack 2 tree32)
two=${run#* }
xz_total=0
for file in "$work"/tree32/*.bin; do
  run=$(measure sh -c 'xz --format=lzma --lzma1=preset=5,dict=16MiB -c "$1" >/dev/null' xz "$file")
  xz_total=$(awk -v a="$xz_total" -v b="${run#* }" 'BEGIN { print a + b }')
done
ratio_jobs=$(awk -v a="$two" -v b="$one" 'BEGIN { printf "%.2f", a / b }')
ratio_xz=$(awk -v a="$two" -v b="$xz_total" 'BEGIN { printf "%.2f", a / b }')
echo "time of the 32 MiB folder: 1 job $one s, 2 jobs $two s, xz one file after the other $xz_total s"
echo "2 jobs / 1 job: $ratio_jobs (goal <= 0.6: $(verdict "$ratio_jobs" 0.6));" \
  "2 jobs / xz: $ratio_xz (goal <= 0.6 on 2 processors: $(verdict "$ratio_xz" 0.6))"
rm -f "$work"/tree*.pak
