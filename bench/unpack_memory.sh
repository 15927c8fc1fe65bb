#!/usr/bin/env bash
# Peak resident memory of unpacking, native (`mksetup unpack`), in the
# Windows build under Wine (`mksetup.exe unpack`) and of setup.exe installing
# the package silently from beside it (copy, check and unpacking), for a
# package of about 1 GiB and one of about 100 MiB with the same largest
# entry: 64 MiB of random bytes, which LZMA cannot shrink, so its compressed
# and decoded forms are both about as large. Budget for all: (processors + 1)
# x (largest entry, compressed + decoded) + 48 MiB.
#
# What is measured is the peak resident set of the process that `wine`
# becomes, the Windows program itself, with the parts of Wine loaded into it
# (its system libraries, the loader), and of any process of its own that it
# waits for. The wineserver is not in the figure: a process of its own,
# started by the harness before the runs and shared by every Wine program of
# the prefix, as are Wine's service processes. The figure of a run of
# mksetup.exe that does nothing shows how much of each is Wine's.
#
# Every unpacked or installed tree is checked against the package, file by
# file (names and contents, the contents as xz itself decodes the entry
# data); a tree that differs stops the bench.
#
# The packages are assembled here from entry data made by xz (the .lzma
# layout of an entry, its size declared), reusing the same data under many
# names, and signed with mksetup; they are kept for the next run.
#
#   bench/unpack_memory.sh            (`make bench` runs it)
#   MKSETUP=... MKSETUP_EXE=... SETUP_EXE=... bench/unpack_memory.sh   other builds
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build/bench-memory

source "$root/bench/lib/common.bash"
enter_wine_harness "$0" "$@"

mksetup=${MKSETUP:-$root/build/native/mksetup}
mksetup_exe=${MKSETUP_EXE:-$root/build/windows/mksetup.exe}
setup_exe=${SETUP_EXE:-$root/build/windows/setup.exe}
require_built "$mksetup" "$mksetup_exe" "$setup_exe"
for tool in xz /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/deps installs it)"; exit 2; }
done
mkdir -p "$work"
mib=1048576

# Little-endian and big-endian numbers as raw bytes.
bytes_le() { # VALUE COUNT
  local i out=
  for ((i = 0; i < $2; i++)); do out+=$(printf '\\x%02x' $((($1 >> (8 * i)) & 255))); done
  printf "$out"
}
bytes_be() { # VALUE COUNT
  local i out=
  for ((i = $2 - 1; i >= 0; i--)); do out+=$(printf '\\x%02x' $((($1 >> (8 * i)) & 255))); done
  printf "$out"
}

# The entry data of MIB random mebibytes: xz's .lzma stream with the size
# put into its header.
make_entry_data() { # MIB OUT
  [ -f "$2" ] && return 0
  head -c $(($1 * mib)) /dev/urandom >"$2.raw"
  xz --format=lzma -0 -c "$2.raw" >"$2.lzma"
  { head -c 5 "$2.lzma"; bytes_le $(($1 * mib)) 8; tail -c +14 "$2.lzma"; } >"$2"
  rm -f "$2.raw" "$2.lzma"
}

# One file entry in CBOR: {"d": DATA, "n": NAME, "t": "f"} (NAME shorter
# than 24 bytes).
cbor_file_entry() { # NAME DATA
  printf '\xa3\x61d\x5a'
  bytes_be "$(stat -c %s "$2")" 4
  cat "$2"
  printf '\x61n'
  bytes_be $((0x60 + ${#1})) 1
  printf '%s\x61t\x61f' "$1"
}

# A signed package: COUNT_LARGE entries of the large data, then COUNT_SMALL
# entries of the small data.
make_package() { # OUT COUNT_LARGE COUNT_SMALL
  [ -f "$1" ] && return 0
  local i
  {
    printf '\xa2\x65files\x99'
    bytes_be $(($2 + $3)) 2
    for ((i = 0; i < $2; i++)); do cbor_file_entry "large$i.bin" "$work/large.data"; done
    for ((i = 0; i < $3; i++)); do cbor_file_entry "small$i.bin" "$work/small.data"; done
    printf '\x67version\x61\x31'
  } >"$1.payload"
  "$mksetup" sign --key "$root/tests/keys/test.key" --context BDGXIIJA "$1.payload" "$1"
  rm -f "$1.payload"
}

make_entry_data 64 "$work/large.data"
make_entry_data 1 "$work/small.data"
# The large and the small entries of each package.
declare -A entries=([1GiB]="16 0" [100MiB]="1 36")
make_package "$work/1GiB.pak" ${entries[1GiB]}
make_package "$work/100MiB.pak" ${entries[100MiB]}
large_sha256=$(xz --format=lzma -dc "$work/large.data" | sha256sum | cut -d' ' -f1)
small_sha256=$(xz --format=lzma -dc "$work/small.data" | sha256sum | cut -d' ' -f1)

# True when DIR holds exactly the files of a package of COUNT_LARGE large
# and COUNT_SMALL small entries, with their contents, and nothing else (but
# Setup's uninstaller at the top of an installation folder). Otherwise says
# how it differs.
unpacked_as_packed() { # DIR COUNT_LARGE COUNT_SMALL [installed]
  local dir=$1 i expected actual left_out=()
  [ -z "${4:-}" ] || left_out=(! -path './unins000.*')
  expected=$(
    for ((i = 0; i < $2; i++)); do echo "$large_sha256  ./large$i.bin"; done
    for ((i = 0; i < $3; i++)); do echo "$small_sha256  ./small$i.bin"; done
  )
  actual=$(cd "$dir" && find . -mindepth 1 "${left_out[@]}" -print0 | xargs -0 -r sha256sum 2>&1)
  if [ "$(LC_ALL=C sort -k2 <<<"$expected")" != "$(LC_ALL=C sort -k2 <<<"$actual")" ]; then
    echo "$dir is not the package's tree:" >&2
    diff <(LC_ALL=C sort -k2 <<<"$expected") <(LC_ALL=C sort -k2 <<<"$actual") | head -n 6 >&2
    return 1
  fi
}

processors=$(nproc)
compressed=$(stat -c %s "$work/large.data")
budget=$(awk -v p="$processors" -v c="$compressed" -v d=$((64 * mib)) -v m=$mib \
  'BEGIN { printf "%d", (p + 1) * (c + d) / m + 48 }')
echo "largest entry: 64 MiB, $((compressed / mib)) MiB compressed; $processors processors;" \
  "budget ($processors + 1) x (compressed + decoded) + 48 MiB = $budget MiB"

# Peak resident memory of a run, in MiB.
peak_mib() { # LOG COMMAND...
  local log=$1
  shift
  /usr/bin/time -f '%M' -o "$work/peak.kib" "$@" >"$log" 2>&1 </dev/null ||
    { echo "$* failed: $(tail -c 300 "$log")" >&2; return 1; }
  echo $(($(tail -n 1 "$work/peak.kib") / 1024))
}
verdict() { [ "$1" -le "$budget" ] && echo met || echo MISSED; }

# setup.exe installs each package from beside itself; nothing is fetched
# (the URL names a closed local port, should anything try).
install_dir="$WINEPREFIX/drive_c/Program Files/Vexo"
mkdir -p "$work/setup"
cp "$setup_exe" "$work/setup/setup.exe"
printf '%s\n' '{ "prod": "Vexo", "ver": "bench", "www": "https://vexo.example/", "init": [], "post": [],' \
  '"desk": false, "metric": false }' >"$work/config.json"
"$mksetup" config --key "$root/tests/keys/test.key" "$work/config.json" "$work/setup/Vexo-setup.dat"

wine "$mksetup_exe" --help >/dev/null 2>&1 </dev/null || true
echo "a run of mksetup.exe that does nothing: $(peak_mib "$work/help.log" wine "$mksetup_exe" --help) MiB under Wine"
for package in 100MiB 1GiB; do
  rm -rf "$work/out"
  native=$(peak_mib "$work/native.log" "$mksetup" unpack "$work/$package.pak" "$work/out")
  unpacked_as_packed "$work/out" ${entries[$package]} || { echo "mksetup unpacked another tree"; exit 1; }
  rm -rf "$work/out"
  windows=$(peak_mib "$work/windows.log" wine "$mksetup_exe" unpack "Z:$work/$package.pak" "Z:$work/out")
  unpacked_as_packed "$work/out" ${entries[$package]} || { echo "mksetup.exe unpacked another tree"; exit 1; }
  rm -rf "$work/out" "$install_dir"
  ln -f "$work/$package.pak" "$work/setup/Vexo-setup.pak" 2>/dev/null || cp "$work/$package.pak" "$work/setup/Vexo-setup.pak"
  setup=$(peak_mib "$work/setup.log" wine "$work/setup/setup.exe" /VERYSILENT /URL:http://127.0.0.1:9)
  unpacked_as_packed "$install_dir" ${entries[$package]} installed || { echo "setup.exe installed another tree"; exit 1; }
  rm -rf "$install_dir" "$work/setup/Vexo-setup.pak"
  echo "$package package ($(($(stat -c %s "$work/$package.pak") / mib)) MiB): peak native $native MiB ($(verdict "$native")," \
    "budget $budget MiB), mksetup.exe under Wine $windows MiB ($(verdict "$windows")), setup.exe installing it" \
    "$setup MiB ($(verdict "$setup"))"
done
