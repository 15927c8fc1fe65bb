#!/usr/bin/env bash
# An upgrade that downloads only what changed, beside one that downloads the
# whole package, over loopback under Wine: a product of real files
# (bench/lib/common.bash: at least 60 MB and 200 files) as 1.0, and a 1.1
# with 5 % of its files changed (a line added to each), one added and one
# removed; with BENCH_HALF=1 also 50 % changed (its packing and runs
# would take the benchmark past its three minutes). For each: the bytes fetched (as
# the server was asked for them, index included) ÷ the whole package, and the
# time of the silent upgrade ÷ that of the upgrade that downloads the whole
# package (both whole runs of Setup, its prescribed pauses included, the
# same in both). Each upgrade starts from 1.0 installed; the installed tree
# is checked after each.
#
#   bench/differential_upgrade.sh                (`make bench` runs it)
#   BENCH_HALF=1 bench/differential_upgrade.sh   with the 50 % case
#   BENCH_PACE=10 bench/differential_upgrade.sh  a slower link: the server
#                                                pauses 10 ms after every 64 KiB
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-differential

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
setup_exe=${SETUP_EXE:-$root/build/windows/setup.exe}
server=$root/build/native/tests/server/test_http_server
require_built "$mksetup" "$setup_exe" "$server"
install_dir="$WINEPREFIX/drive_c/Program Files/Vexo"
key=$root/tests/keys/test.key

tree=$root/build/bench-peer/tree
make_real_tree "$tree"
mkdir -p "$work"

# Version 1.1 with every STEP-th file changed, one file added and one
# removed; packed with 1.0 once per tree.
make_version() { # NAME STEP
  local dir=$work/$1
  rm -rf "$dir"
  cp -r "$tree" "$dir"
  find "$dir" -type f | LC_ALL=C sort | awk -v step="$2" 'NR % step == 0' | while read -r file; do
    printf '\nchanged in 1.1\n' >>"$file"
  done
  rm "$(find "$dir" -type f | LC_ALL=C sort | tail -n 1)"
  cp "$root/build/windows/setup.exe" "$dir/added.bin"
}
shares=(5)
[ -z "${BENCH_HALF:-}" ] || shares+=(50)
[ ! -f "$work/packed" ] || [ ! "$tree.done" -nt "$work/packed" ] || rm -rf "$work"/*.pak "$work/packed"
mkdir -p "$work"
started=$(now)
if [ ! -f "$work/1.0.pak" ]; then
  rm -rf "$work/1.0"
  cp -r "$tree" "$work/1.0"
  "$mksetup" pack --key "$key" --version 1.0 "$work/1.0" "$work/1.0.pak" >/dev/null
fi
for share in "${shares[@]}"; do
  [ ! -f "$work/1.1-$share.pak" ] || continue
  make_version "1.1-$share" $((100 / share))
  "$mksetup" pack --key "$key" --version "1.1-$share" "$work/1.1-$share" "$work/1.1-$share.pak" >/dev/null
done
touch "$work/packed"
packing=$(($(now) - started))
[ "$packing" -lt 1000 ] || echo "packing (mksetup pack, once, not part of the upgrades): $(seconds "$packing")"
cat >"$work/config.json" <<'JSON'
{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [], "desk": false, "metric": false }
JSON
"$mksetup" config --key "$key" "$work/config.json" "$work/vexo.dat" >/dev/null

mkdir -p "$work/served" "$work/server" "$work/run"
rm -f "$work/server/port"
"$server" --dir "$work/server" --files "$work/served" --lifetime 600 >"$work/server/out" 2>&1 &
server_pid=$!
trap 'rm -f "$work/server/port"; wait $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$work/server/port" ] && break; sleep 0.05; done
url=http://127.0.0.1:$(head -n 1 "$work/server/port")/files
[ -z "${BENCH_PACE:-}" ] || url=$url/pace=$BENCH_PACE
cp "$setup_exe" "$work/run/setup.exe"
cp "$work/vexo.dat" "$work/run/Vexo-setup.dat"
cp "$work/vexo.dat" "$work/served/vexo.dat"

# 1.0 installed from beside Setup: nothing downloaded, not timed.
install_1_0() {
  cp "$work/1.0.pak" "$work/run/Vexo-setup.pak"
  wine "$work/run/setup.exe" /VERYSILENT >"$work/setup.log" 2>&1 </dev/null
}

# A timed silent upgrade to VERSION from the server, with its index or
# without; prints the milliseconds. The tree must come out as VERSION's.
upgrade_ms() { # VERSION with|without
  rm -f "$work/served/vexo.pak" "$work/served/vexo.idx"
  cp "$work/$1.pak" "$work/served/vexo.pak"
  [ "$2" = without ] || cp "$work/$1.idx" "$work/served/vexo.idx"
  : >"$work/server/requests.jsonl"
  local ms
  ms=$(run_ms "$work/setup.log" wine "$setup_exe" /VERYSILENT "/URL:$url")
  local differences
  differences=$(LC_ALL=C diff -rq -x 'unins000.*' "$work/$1" "$install_dir" 2>&1 || true)
  [ -z "$differences" ] || { echo "the upgrade to $1 ($2 index) left another tree: $differences" >&2; exit 1; }
  echo "$ms"
}

# The bytes the server was asked for, of the package and the index.
bytes_asked() {
  "$root/tests/support/bytes-asked" "$work/server/requests.jsonl" "$work/served"
}

echo "product: $(tree_summary "$tree"); package $(($(stat -c %s "$work/1.0.pak") / 1024 / 1024)) MiB;" \
  "${BENCH_PACE:+a pause of $BENCH_PACE ms after every 64 KiB sent, }loopback"
printf '%-12s %16s %10s %14s %14s %8s\n' changed "fetched bytes" "÷ whole" "upgrade" "whole upgrade" "÷"
for share in "${shares[@]}"; do
  version=1.1-$share
  install_1_0
  differential=$(upgrade_ms "$version" with)
  fetched=$(bytes_asked)
  install_1_0
  whole=$(upgrade_ms "$version" without)
  package=$(stat -c %s "$work/$version.pak")
  printf '%-12s %16s %10s %14s %14s %8s\n' "$share % +1 -1" "$fetched" \
    "$(awk -v f="$fetched" -v p="$package" 'BEGIN { printf "%.3f", f / p }')" "$(seconds "$differential")" \
    "$(seconds "$whole")" "$(awk -v d="$differential" -v w="$whole" 'BEGIN { printf "%.2f", d / w }')"
done
echo "(times are whole runs of Setup under Wine, its fixed pauses of about 6 s included; the machine may be shared)"
rm -rf "$install_dir"
