#!/usr/bin/env bash
# Upgrades download only what changed. Version 1.0 installed, a server with
# byte ranges and the signed index: the upgrade to 1.1 (5 of 100 files
# changed, one added, one removed) fetches at most 8 % of the package's bytes,
# index included, as counted at the server, and leaves exactly 1.1's files,
# a file the user changed fetched again. Every doubt falls back to the whole
# package, which installs correctly: no index, an index signed by another
# key, the index of another package, a server that ignores ranges, a kept
# file of the previous version that changed after the comparison, and (an
# attack) an entry spoiled in the ranges that carry it, whose spoiled bytes
# are never installed. A package that is not there fails once.
#
# The cases run one after the other in one prefix, each an upgrade from the
# version the case before left, so every run of Setup is a case.
# Own prefix: copied once, at the start.
source "$(dirname "$0")/lib/own_prefix.bash"
source "$(dirname "$0")/lib/flows.bash"
trap 'cleanup; end_own_prefix' EXIT

FILES=100
CHANGED=5

# Two versions of a product of $FILES data files of 16 KiB that do not
# compress: 1.1 changes $CHANGED of them, drops one and adds a larger one (so
# that the two packages differ in length).
make_product "$WORK/v1.0" 1.0
for i in $(seq -w 1 $FILES); do head -c 16384 /dev/urandom >"$WORK/v1.0/data/file$i.bin"; done
cp -r "$WORK/v1.0" "$WORK/v1.1"
printf '1.1\n' >"$WORK/v1.1/version.txt"
for i in $(seq -w 1 $CHANGED); do head -c 16384 /dev/urandom >"$WORK/v1.1/data/file0$((i * 10)).bin"; done
rm "$WORK/v1.1/data/file099.bin"
head -c 20000 /dev/urandom >"$WORK/v1.1/data/added.bin"
for version in 1.0 1.1; do
  pack_product "$WORK/v$version" "$WORK/vexo-$version.pak" "$version"
  # Without the usual command that only takes time: every run here counts.
  product_config "$version" false | sed 's/, "ping -n 2 127.0.0.1 > nul"//' | sign_config "$WORK/vexo-$version.dat"
done
# 1.1 whose "post" command, run in the folder of the version it replaces
# after Setup compared its files, changes one that 1.1 takes from it.
product_config 1.1 false "" 'echo changed>> data\file002.bin' | sed 's/, "ping -n 2 127.0.0.1 > nul"//' |
  sign_config "$WORK/vexo-1.1-post.dat"
"$MKSETUP" keygen "$WORK/other" >/dev/null
head -c -64 "$WORK/vexo-1.1.idx" >"$WORK/index.cbor"
"$MKSETUP" sign --key "$WORK/other.key" --context PAKINDEX "$WORK/index.cbor" "$WORK/other-key.idx" >/dev/null

mkdir -p "$WORK/served"
start_test_server "$WORK/served" "$WORK/server"

# Serves VERSION's configuration and package, and the index INDEX (a file,
# or "none").
serve() { # VERSION INDEX
  rm -f "$WORK/served/"*
  cp "$WORK/vexo-$1.dat" "$WORK/served/vexo.dat"
  cp "$WORK/vexo-$1.pak" "$WORK/served/vexo.pak"
  [ "$2" = none ] || cp "$2" "$WORK/served/vexo.idx"
}

# A silent Setup against the server, with the options as path segments.
upgrade() { # [OPTION]
  : >"$TEST_SERVER_LOG"
  local url=$TEST_SERVER_URL/files
  [ -z "${1:-}" ] || url=$url/$1
  run_windows "$SETUP_EXE" /VERYSILENT "/URL:$url"
}

# The bytes the server was asked for: a range's length, or the whole file.
bytes_asked() {
  "$SOURCE_DIR/tests/support/bytes-asked" "$TEST_SERVER_LOG" "$WORK/served"
}

# The package GETs: "whole" for each without a range, "range" for each run
# of requests with one.
package_requests() {
  python3 - "$TEST_SERVER_LOG" <<'PY'
import json, sys
kinds = []
for line in open(sys.argv[1]):
    request = json.loads(line)
    if request["method"] == "GET" and request["target"].endswith("installers/vexo.pak"):
        ranged = any(k.lower() == "range" for k, _ in request["headers"])
        kind = "range" if ranged else "whole"
        if kind == "whole" or not kinds or kinds[-1] != kind:
            kinds.append(kind)
print(" ".join(kinds))
PY
}

expect_version() { # VERSION
  expect_eq "exit code 0" 0 "$STATUS"
  expect_installed_tree "$WORK/v$1" init.txt started.log unins000.dat unins000.exe
  expect_eq "the entry's version" "$(reg_sz "$1")" "$(uninstall_entry | sed -n 's/^DisplayVersion=//p')"
  expect_nothing_kept
}

# The offset, in the package of VERSION, of the entry data of NAME.
data_offset() { # VERSION NAME
  "$MKSETUP" inspect "$WORK/vexo-$1.idx" | awk -F'\t' -v name="$2" '$1 == "f" && $NF == name { print $3 }'
}

section "version 1.0"
reset_machine
make_run_dir "$WORK/run-1.0" "$WORK/vexo-1.0.dat" "$WORK/vexo-1.0.pak"
run_windows "$WORK/run-1.0/setup.exe" /VERYSILENT
expect_version 1.0

section "1.0 to 1.1: only the changed and the added entries, and a file the user changed"
printf 'changed by the user\r\n' >"$INSTALL_DIR/data/file001.bin"
serve 1.1 "$WORK/vexo-1.1.idx"
upgrade
expect_version 1.1
expect_eq "the package is asked for in ranges only" range "$(package_requests)"
package_bytes=$(stat -c %s "$WORK/vexo-1.1.pak")
fetched=$(bytes_asked)
printf 'figure: fetched %s of %s bytes (%s %%), index included\n' "$fetched" "$package_bytes" \
  "$(awk -v f="$fetched" -v p="$package_bytes" 'BEGIN { printf "%.1f", 100 * f / p }')"
if [ "$fetched" -le $((package_bytes * 8 / 100)) ]; then
  pass "at most 8 % of the package fetched"
else
  fail "fetched $fetched bytes, more than 8 % of $package_bytes"
fi

section "no index: the whole package"
serve 1.0 none
upgrade
expect_version 1.0
expect_eq "the package is asked for whole" whole "$(package_requests)"

section "an index signed by another key: never used"
serve 1.1 "$WORK/other-key.idx"
upgrade
expect_version 1.1
expect_eq "the package is asked for whole" whole "$(package_requests)"

section "the index of another package (1.1's beside 1.0's package): the whole package"
serve 1.0 "$WORK/vexo-1.1.idx"
upgrade
expect_version 1.0
# The whole package is asked for bounded by the index's length first; the
# server announces another, and the same download goes on without the bound.
expect_eq "the package is asked for whole once its ranges do not match" "range whole whole" "$(package_requests)"

section "a server that ignores ranges: the whole package"
serve 1.1 "$WORK/vexo-1.1.idx"
upgrade ranges=ignore
expect_version 1.1
expect_eq "the whole package, once the first range came whole" "range whole" "$(package_requests)"

section "attack: a range spoiled on the way is never installed"
# A byte of a changed entry's data changes in every range that carries it;
# the whole package comes through unspoiled.
serve 1.0 "$WORK/vexo-1.0.idx"
upgrade "corrupt=$(($(data_offset 1.0 data/file010.bin) + 100))"
expect_version 1.0
expect_eq "the ranges were fetched, then the whole package" "range whole" "$(package_requests)"

section "a package that is not there: one failed download, not two"
serve 1.1 "$WORK/vexo-1.1.idx"
rm "$WORK/served/vexo.pak"
upgrade
expect_eq "the download failure: exit code -1" 255 "$STATUS"
expect_eq "the whole package is asked for once" "range whole" "$(package_requests)"
expect_installed_tree "$WORK/v1.0" init.txt started.log unins000.dat unins000.exe

section "a kept file that changed after the comparison: the whole package"
serve 1.1 "$WORK/vexo-1.1.idx"
cp "$WORK/vexo-1.1-post.dat" "$WORK/served/vexo.dat"
upgrade
expect_version 1.1
expect_eq "the ranges were fetched, then the whole package" "range whole" "$(package_requests)"

finish
