#!/usr/bin/env bash
# A package download that the server cuts off, several times in one
# download: Setup goes on where it stopped and installs the signed files.
# The same when the server ignores ranges and sends the whole file again.
source "$(dirname "$0")/lib/flows.bash"

make_product "$WORK/product" 1.0
# Large enough to be cut at several points: random bytes do not compress.
head -c 3000000 /dev/urandom >"$WORK/product/data/media.bin"
mkdir "$WORK/files"
pack_product "$WORK/product" "$WORK/files/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
package_size=$(stat -c %s "$WORK/files/vexo.pak")
start_test_server "$WORK/files" "$WORK/server"

# The Range header of every GET of the package, "-" for none.
ranges_asked() { # OPTIONS
  python3 - "$TEST_SERVER_LOG" "/files/$1/installers/vexo.pak" <<'PY'
import json, sys
asked = []
for line in open(sys.argv[1], encoding="utf-8"):
    entry = json.loads(line)
    if entry["method"] == "GET" and entry["target"] == sys.argv[2]:
        ranges = [value for name, value in entry["headers"] if name.lower() == "range"]
        asked.append(ranges[0] if ranges else "-")
print(" ".join(asked))
PY
}

install_through() { # OPTIONS
  reset_machine
  make_run_dir "$WORK/run-$1" "$WORK/vexo.dat"
  run_windows "$WORK/run-$1/setup.exe" /VERYSILENT "/URL:$TEST_SERVER_URL/files/$1"
}

section "a package cut off three times"
install_through "cuts=400000,1200000,2500000"
expect_eq "exit code" 0 "$STATUS"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_eq "each request asked for the rest" "- bytes=400000- bytes=1200000- bytes=2500000-" \
  "$(ranges_asked "cuts=400000,1200000,2500000")"
expect_eq "events: installation starts, package downloaded, complete" "5 0 9" \
  "$(events_in_order "$TEST_SERVER_LOG" | sed 's/ *$//')"

section "a package cut off by a server that ignores ranges"
install_through "ranges=ignore/cuts=900000,2000000"
expect_eq "exit code" 0 "$STATUS"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_eq "each request asked for the rest, and got the whole file" "- bytes=900000- bytes=2000000-" \
  "$(ranges_asked "ranges=ignore/cuts=900000,2000000")"
printf 'figure: package of %d bytes\n' "$package_size"
reset_machine

finish
