#!/usr/bin/env bash
# A package that does not fit on the installation folder's volume is refused
# before the previous version is touched: "Not enough disk space: ..." in a
# box captioned "Error" (nothing when silent), event 3, exit code -1, and the
# previous version still installed and working.
#
# The small volume is a tmpfs of a few MiB mounted over Program Files, in a
# private mount namespace and in a copy of the prefix, whose own wineserver
# starts inside the namespace and so sees the tmpfs too.
# Own prefix: copied once, at the start.
set -euo pipefail
if [ -z "${SMALL_VOLUME_NAMESPACE:-}" ]; then
  exec unshare -m env SMALL_VOLUME_NAMESPACE=1 bash "$0"
fi
source "$(dirname "$0")/lib/own_prefix.bash"
source "$(dirname "$0")/lib/flows.bash"
trap 'cleanup; wineserver -k >/dev/null 2>&1 || true; umount "$DRIVE_C/Program Files" 2>/dev/null || true; end_own_prefix' EXIT

VOLUME_MIB=6
mount -t tmpfs -o "size=${VOLUME_MIB}m" tmpfs "$DRIVE_C/Program Files"

mkdir "$WORK/served"
start_server "$WORK/served"
reset_machine

section "version 1.0 on a volume of $VOLUME_MIB MiB"
make_product "$WORK/v1" 1.0
make_release "$WORK/v1" 1.0
run_windows "$WORK/v1.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "exit code" 0 "$STATUS"
expect_product_started 1.0

# Version 2.0 brings 8 MiB more: zeros, so the package itself stays small.
make_product "$WORK/v2" 2.0
head -c $((8 << 20)) /dev/zero >"$WORK/v2/data/zeros.bin"
make_release "$WORK/v2" 2.0

# The message as Setup must word it: the files and a tenth more, rounded up
# to MiB, and the volume's free space as the system reports it, rounded down.
unpacked=$(find "$WORK/v2" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
space=$(driver space "$INSTALL_DIR_WIN")
free=$(sed -n 's/.*free=\([0-9]*\).*/\1/p' <<<"$space")
drive=$(sed -n 's/.*drive=//p' <<<"$space")
needed_mib=$(python3 -c "import math; u = $unpacked; print(math.ceil((u + math.ceil(u / 10)) / 2**20))")
message="Not enough disk space: $needed_mib MB needed on $drive, $((free >> 20)) MB available."
[ "$free" -lt $((VOLUME_MIB << 20)) ] || fail "Setup does not see the small volume: $space"
echo "the message to expect: $message"

# Version 1.0 exactly as installed: its files, its entry and its links.
installation_state >"$WORK/v1.state"

expect_v1_untouched() {
  installation_state >"$WORK/now.state"
  if cmp -s "$WORK/v1.state" "$WORK/now.state"; then
    pass "version 1.0 is installed as before: files, entry and links"
  else
    fail "version 1.0 changed: $(diff "$WORK/v1.state" "$WORK/now.state" | head -n 5 | paste -sd' ')"
  fi
  expect_eq "no post command ran" "" "$(post_log)"
}

section "version 2.0 does not fit: with its windows"
clear_events
start_windows "$WORK/v2.run/setup.exe" "/URL:$SERVER_URL"
driver eula "Vexo 2.0 Setup - License Agreement" accept
BOX_TEXT=$(driver box Error)
if wait_until 10 has_event 3; then pass "event 3 arrived"; else fail "no event 3"; fi
driver press Error ok
wait_background
expect_eq "the box" "$message|owner=none" "$(paste -sd'|' <<<"$BOX_TEXT")"
expect_eq "exit code -1" 255 "$STATUS"
expect_eq "events: installation starts, package copied, unpacking failed" "1 3 5" "$(received_events)"
expect_v1_untouched
expect_no_work_folders

section "version 2.0 does not fit: silent"
clear_events
start_windows "$WORK/v2.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
wait_background
expect_eq "exit code -1, no box" 255 "$STATUS"
expect_eq "events: installation starts, package copied, unpacking failed" "1 3 5" "$(received_events)"
expect_v1_untouched
expect_no_work_folders

finish
