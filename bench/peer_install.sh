#!/usr/bin/env bash
# Setup against a peer installer system, NSIS (Debian's nsis: makensis with
# the amd64 LZMA stub): the same tree of real files (libraries, programs,
# texts; at least 60 MB and 200 files) packed by `mksetup pack` and by
# makensis, each installed silently into Program Files under the same Wine
# prefix, three runs each, the median whole run of each. Setup's own work is
# its whole run less the pauses its flows prescribe (1 s after preparation,
# 1 s after "Installation complete!", 2 s at the end); goal: at most 1.0 x the
# peer's whole run, aim 0.7 x. The package lies beside setup.exe (no
# download). The time Setup spends unpacking is taken from the file system:
# from the birth of the installation folder to the last file written; the
# same measure of `mksetup.exe unpack` of the same package gives the target
# for it (within 1.1 x). Processor times (user and system, the programs and
# their children) are printed beside the wall-clock times: the machine is
# shared, and they are the figures that others' work disturbs less.
#
#   bench/peer_install.sh             (`make bench` runs it)
#   SETUP_EXE=... MKSETUP=... MKSETUP_EXE=... bench/peer_install.sh
#                                     other builds, e.g. for a figure before a change
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-peer

if [ -z "${BENCH_IN_HARNESS:-}" ]; then
  exec env BENCH_IN_HARNESS=1 "$root/scripts/wine-run" --prefix "$root/build/bench-wineprefix" "$0" "$@"
fi
source "$root/bench/lib/common.bash"

mksetup=${MKSETUP:-$root/build/native/mksetup}
setup_exe=${SETUP_EXE:-$root/build/windows/setup.exe}
mksetup_exe=${MKSETUP_EXE:-$root/build/windows/mksetup.exe}
command -v makensis >/dev/null || { echo "makensis is missing (scripts/deps installs nsis)"; exit 2; }
for program in "$mksetup" "$setup_exe" "$mksetup_exe"; do
  [ -f "$program" ] || { echo "missing $program: run make build first"; exit 2; }
done

program_files=$WINEPREFIX/drive_c/Program\ Files
setup_dir=$program_files/Vexo
peer_dir=$program_files/Peer
mkdir -p "$work/setup" "$work/peer"
make_real_tree "$work/tree"

# Setup's package and configuration beside setup.exe; nothing is fetched
# (the URL names a closed local port, should anything try).
if [ ! -f "$work/setup/Vexo-setup.pak" ] || [ "$work/tree.done" -nt "$work/setup/Vexo-setup.pak" ]; then
  "$mksetup" pack --key "$root/tests/keys/test.key" --version bench "$work/tree" "$work/setup/Vexo-setup.pak"
fi
printf '%s\n' '{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [],' \
  '"desk": false, "metric": false }' >"$work/config.json"
"$mksetup" config --key "$root/tests/keys/test.key" "$work/config.json" "$work/setup/Vexo-setup.dat"
cp "$setup_exe" "$work/setup/setup.exe"

# The peer's installer: LZMA, one stream per file like Setup's package, silent.
if [ ! -f "$work/peer/peer.exe" ] || [ "$work/tree.done" -nt "$work/peer/peer.exe" ]; then
  cat >"$work/peer/peer.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor lzma
Name "Peer"
OutFile "$work/peer/peer.exe"
InstallDir "\$PROGRAMFILES64\\Peer"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$work/tree/*"
SectionEnd
NSI
  makensis -V1 "$work/peer/peer.nsi" >"$work/peer/makensis.log"
fi
echo "tree: $(tree_summary "$work/tree"); Setup's package $(($(stat -c %s "$work/setup/Vexo-setup.pak") / 1048576)) MiB," \
  "the peer's installer $(($(stat -c %s "$work/peer/peer.exe") / 1048576)) MiB"

# Milliseconds from the birth of FOLDER to the last change of a file in it
# other than the uninstaller's.
unpacking_ms() { # FOLDER
  local born last
  born=$(date -d "$(stat -c %w "$1")" +%s%3N)
  last=$(find "$1" -type f ! -name 'unins000.*' -printf '%T@\n' | sort -n | tail -n 1)
  awk -v b="$born" -v l="$last" 'BEGIN { printf "%d\n", l * 1000 - b }'
}

# A warm start for Wine, so that no run pays for the prefix.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

unpack_dir=$WINEPREFIX/drive_c/unpack-bench
: >"$work/setup.times"
: >"$work/peer.times"
: >"$work/unpack.times"
: >"$work/mksetup.times"
: >"$work/mksetup-unpack.times"
for round in 1 2 3; do
  rm -rf "$setup_dir" "$peer_dir" "$unpack_dir"
  run_ms_cpu "$work/setup.log" wine "$work/setup/setup.exe" /VERYSILENT /URL:http://127.0.0.1:9 >>"$work/setup.times"
  if diff -rq "$work/tree" "$setup_dir" | grep -v ': unins000\.'; then echo "Setup's tree differs"; exit 1; fi
  unpacking_ms "$setup_dir" >>"$work/unpack.times"

  run_ms_cpu "$work/peer.log" wine "$work/peer/peer.exe" /S >>"$work/peer.times"
  diff -rq "$work/tree" "$peer_dir" >/dev/null || { echo "the peer's tree differs"; exit 1; }

  run_ms_cpu "$work/mksetup.log" wine "$mksetup_exe" unpack "Z:$work/setup/Vexo-setup.pak" 'C:\unpack-bench' \
    >>"$work/mksetup.times"
  diff -rq "$work/tree" "$unpack_dir" >/dev/null || { echo "mksetup.exe unpacked another tree"; exit 1; }
  unpacking_ms "$unpack_dir" >>"$work/mksetup-unpack.times"
  echo "round $round: Setup $(seconds "$(tail -n 1 "$work/setup.times" | cut -d' ' -f1)")" \
    "(unpacking $(seconds "$(tail -n 1 "$work/unpack.times")")), peer $(seconds "$(tail -n 1 "$work/peer.times" | cut -d' ' -f1)")," \
    "mksetup.exe unpack $(seconds "$(tail -n 1 "$work/mksetup.times" | cut -d' ' -f1)")" \
    "(unpacking $(seconds "$(tail -n 1 "$work/mksetup-unpack.times")"))"
done
rm -rf "$setup_dir" "$peer_dir" "$unpack_dir"

pauses_ms=4000
setup_ms=$(median_of_column 1 <"$work/setup.times")
peer_ms=$(median_of_column 1 <"$work/peer.times")
work_ms=$((setup_ms - pauses_ms))
setup_unpack_ms=$(median <"$work/unpack.times")
mksetup_unpack_ms=$(median <"$work/mksetup-unpack.times")
echo "Setup, whole run (median):          $(seconds "$setup_ms") ($(seconds "$(median_of_column 2 <"$work/setup.times")") processor)"
echo "Setup's work (less 4 s of pauses):  $(seconds "$work_ms")"
echo "  of which unpacking (median):      $(seconds "$setup_unpack_ms")"
echo "peer (NSIS), whole run (median):    $(seconds "$peer_ms") ($(seconds "$(median_of_column 2 <"$work/peer.times")") processor)"
echo "mksetup.exe unpack, whole run:      $(seconds "$(median_of_column 1 <"$work/mksetup.times")")" \
  "($(seconds "$(median_of_column 2 <"$work/mksetup.times")") processor); unpacking $(seconds "$mksetup_unpack_ms")"
awk -v w="$work_ms" -v p="$peer_ms" 'BEGIN {
  r = w / p
  printf "ratio of Setup'"'"'s work to the peer'"'"'s run: %.2f (goal <= 1.0: %s; aim 0.7)\n", r, r <= 1.0 ? "met" : "MISSED" }'
awk -v s="$setup_unpack_ms" -v m="$mksetup_unpack_ms" 'BEGIN {
  r = s / m
  printf "unpacking inside setup.exe to mksetup.exe unpack of the same package: %.2f (target <= 1.1: %s)\n",
    r, r <= 1.1 ? "met" : "MISSED" }'
