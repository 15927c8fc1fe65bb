#!/usr/bin/env bash
# Servers that misbehave on purpose, for the configuration and for the
# package: an endless body, a body announced as 100 GiB, a server that
# takes the request and never answers, and one that sends a byte every ten
# seconds. Every silent Setup facing one must end with the download failure
# (exit -1) within three minutes, without writing a file past 16 MiB.
#
# The cases take a minute or two each, so they run side by side, each Setup
# in its own copy of the prefix (one Setup per product at a time would
# otherwise hold them up) and with its own test server. The package cases
# run with a tmpfs of 520 MiB over the temporary folders: Setup keeps
# 512 MiB free on the volume it writes to, so an endless body there ends
# after about 8 MiB, whatever the size of the machine's disk.
# Own prefix: every case copies the prefix once, at its start.
source "$(dirname "$0")/lib/flows.bash"

TIME_LIMIT=180
TMPFS_MIB=520
CASES=(dat:endless dat:huge dat:silent dat:drip pak:endless pak:huge pak:silent pak:drip)

make_product "$WORK/product" 1.0
mkdir "$WORK/files"
pack_product "$WORK/product" "$WORK/files/vexo.pak" 1.0
# Without the package's index: these are the limits that hold when a server
# publishes none (package_index.sh has the index's own).
rm "$WORK/files/vexo.idx"
product_config 1.0 true | sign_config "$WORK/files/vexo.dat"
make_run_dir "$WORK/run"

# One case: its prefix copy, its server, and Setup confined to its own
# mount namespace. Runs in the background; leaves its result file.
run_case() { # EXTENSION KIND
  local dir=$WORK/case-$1-$2 tmpfs=0
  [ "$1" = pak ] && tmpfs=$TMPFS_MIB
  mkdir -p "$dir"
  cp -a "$WINEPREFIX" "$dir/prefix"
  "$NATIVE_BUILD_DIR/tests/server/test_http_server" --dir "$dir" --files "$WORK/files" --lifetime 900 \
    >"$dir/server.out" 2>&1 &
  wait_until 10 test -s "$dir/port" || {
    echo "stopped=the test server did not start" >"$dir/result"
    return
  }
  unshare -m bash "$(dirname "$0")/lib/confined_setup.bash" "$dir/prefix" "$WORK/run/setup.exe" \
    "http://127.0.0.1:$(head -n 1 "$dir/port")/files/$1=$2" "$tmpfs" "$TIME_LIMIT" "$DRIVER" "$dir/result"
  rm -f "$dir/port"  # the server stops
  rm -rf "$dir/prefix"
}

section "eight misbehaving servers, side by side"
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

for case in "${CASES[@]}"; do
  extension=${case%%:*} kind=${case#*:}
  result=$WORK/case-$extension-$kind/result
  what="$kind $([ "$extension" = dat ] && echo configuration || echo package)"
  if [ ! -s "$result" ]; then
    fail "$what: no result"
    continue
  fi
  printf 'figure: %s: %s s, exit %s, largest file %s bytes\n' "$what" "$(value_of "$result" seconds)" \
    "$(value_of "$result" status)" "$(value_of "$result" largest)"
  expect_eq "$what: nothing stopped Setup from outside" "" "$(value_of "$result" stopped)"
  expect_eq "$what: the download failure, exit -1" 255 "$(value_of "$result" status)"
  if [ "$extension" = pak ]; then
    # Setup must see the small volume, or the test proves nothing.
    while read -r _ folder figures; do
      expect_eq "Setup reads the tmpfs over $folder" "free=$((TMPFS_MIB << 20)) total=$((TMPFS_MIB << 20))" \
        "$(cut -d' ' -f1,2 <<<"$figures")"
    done < <(grep '^space ' "$result")
    [ "$(grep -c '^space ' "$result")" -ge 2 ] || fail "$what: the tmpfs was not read"
  fi
done

finish
