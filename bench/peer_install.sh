#!/usr/bin/env bash
# Setup against a peer installer system, NSIS (Debian's nsis: makensis with
# the amd64 LZMA stub): the same tree of real files (libraries, programs,
# texts; at least 60 MB and 200 files), and then a tree of 20,000 small files
# (0.5 to 4 KB in 400 folders, as products built on web stacks ship), packed
# by `mksetup pack` and by makensis, each installed silently into Program
# Files under the same Wine prefix, three runs each, the median whole run of
# each. Setup's own work is
# its whole run less the pauses its flows prescribe (after preparation, after
# "Installation complete!" and at the end; their sum is read from
# src/app/install_pauses.h, which the flows take them from); goal: at most
# 1.0 x the peer's whole run, aim 0.7 x. The package lies beside setup.exe (no
# download). The time Setup spends unpacking is taken from the file system:
# from the birth of the installation folder to the last file written; the
# same measure of `mksetup.exe unpack` of the same package gives the target
# for it (within 1.1 x). Processor times (user and system, the programs and
# their children) are printed beside the wall-clock times: the machine is
# shared, and they are the figures that others' work disturbs less. Every
# installed or unpacked tree must be the packed one, file for file (and
# Setup's uninstaller), or the bench stops.
#
#   bench/peer_install.sh             (`make bench` runs it)
#   SETUP_EXE=... MKSETUP=... MKSETUP_EXE=... bench/peer_install.sh
#                                     other builds, e.g. for a figure before a change
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-peer

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
setup_exe=${SETUP_EXE:-$root/build/windows/setup.exe}
mksetup_exe=${MKSETUP_EXE:-$root/build/windows/mksetup.exe}
command -v makensis >/dev/null || { echo "makensis is missing (scripts/deps installs nsis)"; exit 2; }
require_built "$mksetup" "$setup_exe" "$mksetup_exe"

program_files=$WINEPREFIX/drive_c/Program\ Files
setup_dir=$program_files/Vexo
peer_dir=$program_files/Peer
unpack_dir=$WINEPREFIX/drive_c/unpack-bench

# The pauses of a successful installation, in milliseconds: the sum of the
# constants of the header the flows take them from. Every line there that
# declares one must be read, or the figure would drift from the flows.
prescribed_pauses_ms() {
  local header=$root/src/app/install_pauses.h declared values
  declared=$(grep -c 'constexpr' "$header") || true
  values=$(sed -nE 's/^inline constexpr std::chrono::milliseconds [A-Za-z]+\{([0-9]+)\};$/\1/p' "$header")
  if [ "$declared" -eq 0 ] || [ "$(wc -l <<<"$values")" -ne "$declared" ]; then
    echo "cannot read the pauses of $header: $declared declared, read: $(echo $values)" >&2
    return 1
  fi
  awk '{ sum += $1 } END { print sum }' <<<"$values"
}
pauses_ms=$(prescribed_pauses_ms)

# Milliseconds from the birth of FOLDER to the last change of a file in it
# other than the uninstaller's.
unpacking_ms() { # FOLDER
  local born last
  born=$(date -d "$(stat -c %w "$1")" +%s%3N)
  last=$(find "$1" -type f ! -name 'unins000.*' -printf '%T@\n' | sort -n | tail -n 1)
  awk -v b="$born" -v l="$last" 'BEGIN { printf "%d\n", l * 1000 - b }'
}

# Setup's package and configuration, and the peer's installer, of TREE in
# CASE_DIR; made again only when the tree is newer (TREE.done).
make_installers() { # TREE CASE_DIR
  local tree=$1 dir=$2
  mkdir -p "$dir/setup" "$dir/peer"
  # Setup's package and configuration beside setup.exe; nothing is fetched
  # (the URL names a closed local port, should anything try).
  if [ ! -f "$dir/setup/Vexo-setup.pak" ] || [ "$tree.done" -nt "$dir/setup/Vexo-setup.pak" ]; then
    "$mksetup" pack --key "$root/tests/keys/test.key" --version bench "$tree" "$dir/setup/Vexo-setup.pak"
  fi
  printf '%s\n' '{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [],' \
    '"desk": false, "metric": false }' >"$dir/config.json"
  "$mksetup" config --key "$root/tests/keys/test.key" "$dir/config.json" "$dir/setup/Vexo-setup.dat"
  cp "$setup_exe" "$dir/setup/setup.exe"

  # The peer's installer: LZMA, one stream per file like Setup's package, silent.
  if [ ! -f "$dir/peer/peer.exe" ] || [ "$tree.done" -nt "$dir/peer/peer.exe" ]; then
    cat >"$dir/peer/peer.nsi" <<NSI
Unicode true
Target amd64-unicode
SetCompressor lzma
Name "Peer"
OutFile "$dir/peer/peer.exe"
InstallDir "\$PROGRAMFILES64\\Peer"
RequestExecutionLevel admin
SilentInstall silent
Section
  SetOutPath "\$INSTDIR"
  File /r "$tree/*"
SectionEnd
NSI
    makensis -V1 "$dir/peer/peer.nsi" >"$dir/peer/makensis.log"
  fi
}

# One round: Setup, the peer and mksetup.exe unpack each put TREE in place
# once, their times appended to CASE_DIR/*.times. Stops the bench when a
# tree came out other than it went in.
run_round() { # TREE CASE_DIR
  local tree=$1 dir=$2
  rm -rf "$setup_dir" "$peer_dir" "$unpack_dir"
  run_ms_cpu "$dir/setup.log" wine "$dir/setup/setup.exe" /VERYSILENT /URL:http://127.0.0.1:9 >>"$dir/setup.times"
  same_installed_tree "$tree" "$setup_dir" || { echo "Setup's tree differs"; exit 1; }
  unpacking_ms "$setup_dir" >>"$dir/unpack.times"

  run_ms_cpu "$dir/peer.log" wine "$dir/peer/peer.exe" /S >>"$dir/peer.times"
  same_tree "$tree" "$peer_dir" || { echo "the peer's tree differs"; exit 1; }

  run_ms_cpu "$dir/mksetup.log" wine "$mksetup_exe" unpack "Z:$dir/setup/Vexo-setup.pak" 'C:\unpack-bench' \
    >>"$dir/mksetup.times"
  same_tree "$tree" "$unpack_dir" || { echo "mksetup.exe unpacked another tree"; exit 1; }
  unpacking_ms "$unpack_dir" >>"$dir/mksetup-unpack.times"
  rm -rf "$setup_dir" "$peer_dir" "$unpack_dir"
}

# The whole comparison on one tree: three rounds, then the medians and the
# verdicts. CASE_DIR keeps the installers and the times.
compare_on_tree() { # TREE CASE_DIR
  local tree=$1 dir=$2 round setup_ms peer_ms work_ms setup_unpack_ms mksetup_unpack_ms
  make_installers "$tree" "$dir"
  echo "tree: $(tree_summary "$tree"); Setup's package $(($(stat -c %s "$dir/setup/Vexo-setup.pak") / 1048576)) MiB," \
    "the peer's installer $(($(stat -c %s "$dir/peer/peer.exe") / 1048576)) MiB"
  for times in setup peer unpack mksetup mksetup-unpack; do : >"$dir/$times.times"; done
  for round in 1 2 3; do
    run_round "$tree" "$dir"
    echo "round $round: Setup $(seconds "$(tail -n 1 "$dir/setup.times" | cut -d' ' -f1)")" \
      "(unpacking $(seconds "$(tail -n 1 "$dir/unpack.times")")), peer $(seconds "$(tail -n 1 "$dir/peer.times" | cut -d' ' -f1)")," \
      "mksetup.exe unpack $(seconds "$(tail -n 1 "$dir/mksetup.times" | cut -d' ' -f1)")" \
      "(unpacking $(seconds "$(tail -n 1 "$dir/mksetup-unpack.times")"))"
  done

  setup_ms=$(median_of_column 1 <"$dir/setup.times")
  peer_ms=$(median_of_column 1 <"$dir/peer.times")
  work_ms=$((setup_ms - pauses_ms))
  setup_unpack_ms=$(median <"$dir/unpack.times")
  mksetup_unpack_ms=$(median <"$dir/mksetup-unpack.times")
  echo "Setup, whole run (median):          $(seconds "$setup_ms") ($(seconds "$(median_of_column 2 <"$dir/setup.times")") processor)"
  echo "Setup's work (less $(seconds "$pauses_ms") of pauses): $(seconds "$work_ms")"
  echo "  of which unpacking (median):      $(seconds "$setup_unpack_ms")"
  echo "peer (NSIS), whole run (median):    $(seconds "$peer_ms") ($(seconds "$(median_of_column 2 <"$dir/peer.times")") processor)"
  echo "mksetup.exe unpack, whole run:      $(seconds "$(median_of_column 1 <"$dir/mksetup.times")")" \
    "($(seconds "$(median_of_column 2 <"$dir/mksetup.times")") processor); unpacking $(seconds "$mksetup_unpack_ms")"
  awk -v w="$work_ms" -v p="$peer_ms" 'BEGIN {
    r = w / p
    printf "ratio of Setup'"'"'s work to the peer'"'"'s run: %.2f (goal <= 1.0: %s; aim 0.7)\n", r, r <= 1.0 ? "met" : "MISSED" }'
  awk -v s="$setup_unpack_ms" -v m="$mksetup_unpack_ms" 'BEGIN {
    r = s / m
    printf "unpacking inside setup.exe to mksetup.exe unpack of the same package: %.2f (target <= 1.1: %s)\n",
      r, r <= 1.1 ? "met" : "MISSED" }'
}

# A warm start for Wine, so that no run pays for the prefix.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

make_real_tree "$work/tree"
compare_on_tree "$work/tree" "$work/real"

# Products built on web stacks: what each entry costs apart from its bytes.
echo
make_small_files_tree "$work/small-tree"
compare_on_tree "$work/small-tree" "$work/small"
