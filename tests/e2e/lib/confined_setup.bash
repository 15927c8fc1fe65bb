#!/usr/bin/env bash
# Runs one silent Setup in a Wine prefix of its own, inside a private mount
# namespace (the caller starts it with `unshare -m`): with TMPFS_MIB not 0,
# a tmpfs of that size is mounted over the prefix's temporary folders (the
# system's and the user's), where Setup writes its work copies. While Setup
# runs, the largest file in those folders is watched; a file past 16 MiB, or
# a run past LIMIT seconds, ends Setup at once, and counts as failed.
#
# Usage: unshare -m confined_setup.bash PREFIX SETUP_EXE URL TMPFS_MIB LIMIT DRIVER_EXE RESULT
# RESULT gets lines "status=N", "seconds=S", "largest=BYTES", "stopped=REASON"
# and, with a tmpfs, "space FOLDER free=... total=... drive=..." as Setup
# reads each folder's volume.
set -u
prefix=$1 setup_exe=$2 url=$3 tmpfs_mib=$4 limit=$5 driver=$6 result=$7
export WINEPREFIX=$prefix
largest_allowed=$((16 * 1024 * 1024))

temp_dirs=("$prefix/drive_c/windows/temp")
for dir in "$prefix"/drive_c/users/*/Temp; do
  [ -d "$dir" ] && temp_dirs+=("$dir")
done

: >"$result"
if [ "$tmpfs_mib" != 0 ]; then
  for dir in "${temp_dirs[@]}"; do
    mount -t tmpfs -o "size=${tmpfs_mib}m" tmpfs "$dir" || { echo "stopped=cannot mount a tmpfs" >>"$result"; exit 1; }
    printf 'space %s %s\n' "$(basename "$dir")" "$(wine "$driver" space "$(winepath -w "$dir")" </dev/null 2>/dev/null | tr -d '\r')" >>"$result"
  done
fi

largest_file() { find "${temp_dirs[@]}" -type f -printf '%s\n' 2>/dev/null | sort -n | tail -n 1; }

start=$(date +%s.%N)
wine "$setup_exe" /VERYSILENT "/URL:$url" >"$result.wine" 2>&1 </dev/null &
setup_pid=$!
largest=0
stopped=
while kill -0 "$setup_pid" 2>/dev/null; do
  size=$(largest_file)
  [ -n "$size" ] && [ "$size" -gt "$largest" ] && largest=$size
  if [ "$largest" -gt "$largest_allowed" ]; then
    stopped="a file of $largest bytes"
  elif awk -v s="$start" -v now="$(date +%s.%N)" -v l="$limit" 'BEGIN { exit !(now - s > l) }'; then
    stopped="still running after $limit s"
  fi
  if [ -n "$stopped" ]; then
    kill -9 "$setup_pid" 2>/dev/null
    break
  fi
  sleep 0.2
done
status=0
wait "$setup_pid" || status=$?
end=$(date +%s.%N)
wineserver -k >/dev/null 2>&1
{
  echo "status=$status"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "seconds=%.1f\n", e - s }'
  echo "largest=$largest"
  echo "stopped=$stopped"
} >>"$result"
