#!/usr/bin/env bash
# The package's signed index bounds the package download: a server that
# sends an endless package body, with the index published, ends the
# download once the signed length is passed, and nothing larger is written.
# An index signed by another key is never used (the same server then runs
# into the volume's reserve, as without an index), and an index left from
# another version changes nothing: the package comes whole and installs.
#
# Each case runs a silent Setup in its own copy of the prefix, with its own
# test server, side by side. The endless cases run with a tmpfs of 520 MiB
# over the temporary folders, so that without the index's bound the body
# ends at Setup's reserve of free space, after about 8 MiB.
# Own prefix: every case copies the prefix once, at its start.
source "$(dirname "$0")/lib/flows.bash"

TIME_LIMIT=180
TMPFS_MIB=520
CASES=(signed:pak=endless other-key:pak=endless stale:pak=normal)

make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/vexo-1.0.pak" 1.0
make_product "$WORK/product" 1.1
head -c 300000 /dev/urandom >"$WORK/product/data/more.bin"
pack_product "$WORK/product" "$WORK/vexo-1.1.pak" 1.1
"$MKSETUP" keygen "$WORK/other" >/dev/null
head -c -64 "$WORK/vexo-1.1.idx" >"$WORK/index.cbor"

# FOLDER: the configuration of 1.1, its package, and the index KIND.
serve_files() { # FOLDER KIND
  mkdir -p "$1"
  product_config 1.1 false | sign_config "$1/vexo.dat"
  cp "$WORK/vexo-1.1.pak" "$1/vexo.pak"
  case $2 in
    signed) cp "$WORK/vexo-1.1.idx" "$1/vexo.idx" ;;
    other-key) "$MKSETUP" sign --key "$WORK/other.key" --context PAKINDEX "$WORK/index.cbor" "$1/vexo.idx" >/dev/null ;;
    stale) cp "$WORK/vexo-1.0.idx" "$1/vexo.idx" ;;
  esac
}

run_case() { # INDEX_KIND SERVER_OPTION
  local dir=$WORK/case-$1 tmpfs=0
  [ "$2" = pak=endless ] && tmpfs=$TMPFS_MIB
  cp -a "$WINEPREFIX" "$dir/prefix"
  "$NATIVE_BUILD_DIR/tests/server/test_http_server" --dir "$dir" --files "$dir/files" --lifetime 900 \
    >"$dir/server.out" 2>&1 &
  wait_until 10 test -s "$dir/port" || {
    echo "stopped=the test server did not start" >"$dir/result"
    return
  }
  local option=$2
  [ "$option" = pak=normal ] && option=etag=none  # an option that changes nothing here
  unshare -m bash "$(dirname "$0")/lib/confined_setup.bash" "$dir/prefix" "$SETUP_EXE" \
    "http://127.0.0.1:$(head -n 1 "$dir/port")/files/$option" "$tmpfs" "$TIME_LIMIT" "$DRIVER" "$dir/result"
  rm -f "$dir/port"  # the server stops
  cat "$dir/prefix/drive_c/Program Files/Vexo/version.txt" >"$dir/installed-version" 2>/dev/null || true
  rm -rf "$dir/prefix"
}

# One after the other: signing goes through a shared scratch file.
for case in "${CASES[@]}"; do serve_files "$WORK/case-${case%%:*}/files" "${case%%:*}"; done

section "three servers and their indexes, side by side"
started=$SECONDS
pids=()
for case in "${CASES[@]}"; do
  run_case "${case%%:*}" "${case#*:}" &
  pids+=("$!")
  BACKGROUND_PIDS+=("$!")
done
for pid in "${pids[@]}"; do wait "$pid" || true; done
printf 'figure: all cases took %d s\n' $((SECONDS - started))

value_of() { sed -n "s/^$2=//p" "$1" | head -n 1; }
package_length=$(stat -c %s "$WORK/vexo-1.1.pak")
requested() { # CASE: the files Setup asked for, in order
  grep -o '"target":"[^"]*"' "$WORK/case-$1/requests.jsonl" | grep -o 'installers/vexo\.[a-z]*' | uniq | paste -sd' '
}

for case in "${CASES[@]}"; do
  kind=${case%%:*}
  result=$WORK/case-$kind/result
  if [ ! -s "$result" ]; then
    fail "$kind: no result"
    continue
  fi
  printf 'figure: %s index: %s s, exit %s, largest file %s bytes (the package: %s)\n' "$kind" \
    "$(value_of "$result" seconds)" "$(value_of "$result" status)" "$(value_of "$result" largest)" "$package_length"
  expect_eq "$kind index: nothing stopped Setup from outside" "" "$(value_of "$result" stopped)"
  expect_eq "$kind index: asked for before the package" \
    "installers/vexo.dat installers/vexo.idx installers/vexo.pak" "$(requested "$kind")"
done

result=$WORK/case-signed/result
expect_eq "endless body, signed index: the download failure, exit -1" 255 "$(value_of "$result" status)"
largest=$(value_of "$result" largest)
if [ "${largest:-0}" -le "$package_length" ]; then
  pass "endless body, signed index: no file past the signed length ($largest bytes)"
else
  fail "endless body, signed index: a file of $largest bytes, the package has $package_length"
fi

result=$WORK/case-other-key/result
expect_eq "endless body, index of another key: the download failure, exit -1" 255 "$(value_of "$result" status)"
largest=$(value_of "$result" largest)
if [ "${largest:-0}" -gt $((4 * package_length)) ]; then
  pass "endless body, index of another key: not used, the body ran on to the reserve ($largest bytes)"
else
  fail "endless body, index of another key: the body ended at $largest bytes, as if the index bound it"
fi

result=$WORK/case-stale/result
expect_eq "index of 1.0 beside the package of 1.1: installed, exit 0" 0 "$(value_of "$result" status)"
expect_eq "index of 1.0 beside the package of 1.1: version 1.1 installed" 1.1 \
  "$(tr -d '\r' <"$WORK/case-stale/installed-version" 2>/dev/null)"

finish
