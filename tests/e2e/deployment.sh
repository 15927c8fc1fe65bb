#!/usr/bin/env bash
# The README's section for those who deploy Setup, held against what Setup
# does. The tables are read from the README itself: every switch and exit
# code constant of the code is listed there and nothing else is; every run
# the section lists is run here and ends with the code it gives; each switch
# shows its effect in each program it is listed for; the scope's folder,
# Start-menu folder and uninstall key are where the installation lands; the
# README's `reg query` shows the entry's values as its table describes them;
# and the entry's QuietUninstallString removes the product silently.
#
# The scope and the build are parameters: DEPLOY_SCOPE (machine or user;
# by default the tree's own scope) picks the README's column, SETUP_EXE the setup.exe that
# is run (by default WINDOWS_BUILD_DIR's), e.g.
#   DEPLOY_SCOPE=user SETUP_EXE=build/windows-user/setup.exe scripts/wine-run \
#     env SOURCE_DIR=$PWD NATIVE_BUILD_DIR=$PWD/build/native WINDOWS_BUILD_DIR=$PWD/build/windows \
#     bash tests/e2e/deployment.sh
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

SCOPE=${DEPLOY_SCOPE:-$SETUP_SCOPE}
README=$SOURCE_DIR/README.md

# --- The README's tables --------------------------------------------------------

# The rows of the README table whose header row is HEADER, one a line, the
# cells separated by tabs, trimmed and without their backticks.
readme_table() { # HEADER
  awk -v header="$1" '
    $0 == header { inTable = 1; getline; next }
    inTable && !/^\|/ { exit }
    inTable {
      line = $0
      gsub(/`/, "", line)
      sub(/^\| */, "", line); sub(/ *\|$/, "", line)
      gsub(/ *\| */, "\t", line)
      print line
    }' "$README"
}

SWITCHES=$(readme_table '| Switch | Programs | What it does |')
EXIT_CODES=$(readme_table '| Code | Constant | setup.exe | unins000.exe |')
RUNS=$(readme_table '| Run | Exit code |')
SCOPES=$(readme_table '| | `machine` | `user` |')
ENTRY_VALUES=$(readme_table '| Value | Type | Holds |')
for table in SWITCHES EXIT_CODES RUNS SCOPES ENTRY_VALUES; do
  [ -n "${!table}" ] || fail "the README has no table $table"
done

# The scope's cell of the row ASPECT without what it says in brackets, with
# <product> filled in.
scope_cell() { # ASPECT
  local column=3
  [ "$SCOPE" = user ] || column=2
  awk -F'\t' -v aspect="$1" -v column="$column" '$1 == aspect { print $column }' <<<"$SCOPES" |
    sed 's/ (.*//; s/<product>/Vexo/g'
}

# A Windows path with its %VARIABLES% as Wine's cmd expands them (asked one
# by one: a path with spaces would reach cmd quoted).
expand_windows() { # TEXT
  local text=$1 name value
  while [[ $text =~ %([A-Za-z]+)% ]]; do
    name=${BASH_REMATCH[1]}
    wine cmd /c echo "%$name%" >"$WORK/expanded.out" 2>/dev/null </dev/null
    value=$(tr -d '\r' <"$WORK/expanded.out" | head -n 1)
    text=${text//%$name%/$value}
  done
  printf '%s' "$text"
}

linux_path() { # C:\WINDOWS\PATH
  local rest=${1#[Cc]:\\}
  printf '%s/%s' "$DRIVE_C" "${rest//\\//}"
}

# --- What the code has -------------------------------------------------------------

section "the README lists what the code has"
code_switches=$(grep -ohE '"/[A-Za-z]+[:=]?"' "$SOURCE_DIR/src/app/command_line.cpp" | tr -d '"' | sort -u | paste -sd' ')
readme_switches=$(cut -f1 <<<"$SWITCHES" | sed 's/\([:=]\).*/\1/' | sort -u | paste -sd' ')
expect_eq "the switches of src/app/command_line.cpp are the README's" "$code_switches" "$readme_switches"

code_constants=$(sed -nE 's/^inline constexpr int (exitCode[A-Za-z]+) = (-?[0-9]+);.*/\1=\2/p' \
  "$SOURCE_DIR/src/app/exit_codes.h" | sort | paste -sd' ')
readme_constants=$(awk -F'\t' '{ print $2 "=" $1 }' <<<"$EXIT_CODES" | sort | paste -sd' ')
expect_eq "the exit code constants of src/app/exit_codes.h are the README's, with their values" \
  "$code_constants" "$readme_constants"
literal_exits=$(grep -rnE 'exitSetup\(-?[0-9]+\)' "$SOURCE_DIR/src" || true)
expect_eq "Setup ends only with those constants, never with a bare number" "" "$literal_exits"
listed_codes=$(cut -f1 <<<"$EXIT_CODES" | sort -u | paste -sd' ')
run_codes=$(cut -f2 <<<"$RUNS" | sort -u | paste -sd' ')
expect_eq "every exit code has runs that end with it, and no run ends with another" "$listed_codes" "$run_codes"

# --- Where the scope puts things ------------------------------------------------------

FOLDER_WIN=$(expand_windows "$(scope_cell Folder)")
FOLDER=$(linux_path "$FOLDER_WIN")
START_MENU=$(linux_path "$(expand_windows "$(scope_cell 'Start menu')")")
KEY=$(scope_cell 'Uninstall entry')
echo "scope $SCOPE: folder $FOLDER_WIN, uninstall entry $KEY"
[ -n "$FOLDER_WIN" ] && [ -n "$KEY" ] || fail "the README gives no folder or key for the scope $SCOPE"

# The entry's values as `reg query` prints them: NAME<TAB>TYPE<TAB>DATA.
query_entry() { # KEY
  wine reg query "$1" >"$WORK/reg.out" 2>&1 </dev/null || {
    echo absent
    return
  }
  tr -d '\r' <"$WORK/reg.out" | sed -nE 's/^    ([^ ]+)    (REG_[A-Z_]+)    ?(.*)$/\1\t\2\t\3/p'
}

entry_value() { awk -F'\t' -v name="$1" '$1 == name { print $3 }' <<<"$ENTRY"; }

forget_product() {
  wine reg delete "$KEY" /f >/dev/null 2>&1 </dev/null || true
  rm -rf "$FOLDER" "$START_MENU" "$DESKTOP_DIR/Vexo.lnk" "$POST_LOG"
}

expect_not_installed() {
  expect_no_file "nothing is installed" "$FOLDER"
  expect_eq "no uninstall entry" absent "$(query_entry "$KEY")"
}

# --- Fixtures -------------------------------------------------------------------------

make_product "$WORK/product" 1.0
mkdir "$WORK/served"
pack_product "$WORK/product" "$WORK/served/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/served/vexo.dat"
start_server "$WORK/served"
# A folder with setup.exe alone: the run takes everything from the server.
make_run_dir "$WORK/from-server"

# The package with one file declaring a petabyte: Setup measures before it
# unpacks anything.
package_declaring_a_petabyte() { # OUT.pak
  pack_product "$WORK/product" "$WORK/measured.pak" 1.0
  head -c -64 "$WORK/measured.pak" >"$WORK/measured.cbor"
  python3 - "$WORK/measured.cbor" "$(stat -c %s "$WORK/product/data/deep/blob.bin")" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
at = data.find(struct.pack("<Q", size))
assert at >= 5, "the blob's declared size is not in the bundle"
data[at:at + 8] = struct.pack("<Q", 1 << 50)
open(path, "wb").write(data)
PY
  "$MKSETUP" sign --key "$TEST_KEY" --context BDGXIIJA "$WORK/measured.cbor" "$1"
}

# A silent run that does not end within a minute waited for someone.
run_bounded() { # PROGRAM ARGS...
  start_windows "$@"
  wait_background 60
}

# --- The runs -----------------------------------------------------------------------------

# What each switch was seen doing, as "SWITCH PROGRAM" lines.
SWITCH_EFFECTS=()
switch_shown() { # SWITCH PROGRAM WHAT OK
  if [ "$4" = yes ]; then pass "$1 in $2: $3"; else fail "$1 in $2: $3"; fi
  SWITCH_EFFECTS+=("$1 $2")
}
switch_shown_eq() { # SWITCH PROGRAM WHAT EXPECTED ACTUAL
  expect_eq "$1 in $2: $3" "$4" "$5"
  SWITCH_EFFECTS+=("$1 $2")
}
yes_if() { if "$@"; then echo yes; else echo no; fi; }

# The configuration lies beside Setup; the package is asked for at a port
# where nothing listens.
run_download_fails() {
  make_run_dir "$WORK/download" "$WORK/served/vexo.dat"
  run_bounded "$WORK/download/setup.exe" /VERYSILENT /URL:http://127.0.0.1:1
  expect_not_installed
}

run_signature_fails() {
  package_signed_as_configuration "$WORK/served/vexo.pak" "$WORK/wrong-context.pak"
  make_run_dir "$WORK/signature" "$WORK/served/vexo.dat" "$WORK/wrong-context.pak"
  run_bounded "$WORK/signature/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  expect_not_installed
}

run_no_disk_space() {
  package_declaring_a_petabyte "$WORK/petabyte.pak"
  make_run_dir "$WORK/space" "$WORK/served/vexo.dat" "$WORK/petabyte.pak"
  run_bounded "$WORK/space/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  expect_not_installed
}

run_unpacking_fails() {
  unpackable_package "$WORK/no-version.pak"
  make_run_dir "$WORK/unpack" "$WORK/served/vexo.dat" "$WORK/no-version.pak"
  run_bounded "$WORK/unpack/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  expect_not_installed
}

# The server asks every event of the run to end it: the first one does.
run_ended_before_installed() {
  clear_events
  printf '{"action": 1}' >"$REPLY_FILE"
  run_bounded "$WORK/from-server/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  : >"$REPLY_FILE"
  if [ -n "$(received_events)" ]; then pass "the server answered an event"; else fail "no event reached the server"; fi
  expect_not_installed
  forget_product
}

# The server asks to end only once the run's first events are in; the init
# commands take long enough for that, so the answer that ends Setup is the
# one to "installation complete".
run_ended_once_installed() {
  clear_events
  product_config 1.0 true "ping -n 4 127.0.0.1 > nul" | sign_config "$WORK/slow.dat"
  make_run_dir "$WORK/slow" "$WORK/slow.dat" "$WORK/served/vexo.pak"
  start_windows "$WORK/slow/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  wait_until 30 eval 'has_event 1 && has_event 5' || fail "the first events did not arrive"
  printf '{"action": 1}' >"$REPLY_FILE"
  wait_background
  : >"$REPLY_FILE"
  expect_eq "events: installation starts, package copied, complete" "1 5 9" "$(received_events)"
  expect_eq "the product is registered" Vexo "$(query_entry "$KEY" | awk -F'\t' '$1 == "DisplayName" { print $3 }')"
  expect_product_started_in "$FOLDER"
  forget_product
}

# Setup waits at its licence window while a second one is started silently.
run_licence_left() {
  start_windows "$WORK/from-server/setup.exe" "/URL:$SERVER_URL"
  driver eula "Vexo 1.0 Setup - License Agreement" cancel
  driver press "Exit Setup" yes
  wait_background
  expect_not_installed
}

run_second_setup() {
  start_windows "$WORK/from-server/setup.exe" "/URL:$SERVER_URL"
  LICENCE_PID=$BACKGROUND_PID
  driver window EulaWindowClass >/dev/null
  run_windows "$WORK/from-server/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
  local second=$STATUS
  # The first one is left as a user would leave it.
  driver eula "Vexo 1.0 Setup - License Agreement" cancel
  driver press "Exit Setup" yes
  BACKGROUND_PID=$LICENCE_PID
  wait_background
  STATUS=$second
}

run_install() {
  clear_events
  run_bounded "$WORK/from-server/setup.exe" /VERYSILENT "/URL:$SERVER_URL" /LANG=de /UPDATER
  switch_shown /VERYSILENT setup.exe "installs without a window" "$(yes_if test -f "$FOLDER/vexo.exe")"
  switch_shown /URL: setup.exe "everything came from the server" \
    "$(yes_if cmp -s "$WORK/served/vexo.dat" "$FOLDER/unins000.dat")"
  switch_shown /LANG= setup.exe "the installation speaks German" \
    "$(yes_if test "$(cat "$FOLDER/unins000.lang" 2>/dev/null)" = de)"
  switch_shown /UPDATER setup.exe "event 10 reached the server" "$(yes_if has_event 10)"
  expect_product_started_in "$FOLDER"
}

expect_product_started_in() { # FOLDER
  if wait_until 10 grep -qx "started 1.0"$'\r' "$1/started.log" 2>/dev/null; then
    pass "Setup started the installed program"
  else
    fail "the installed program did not start"
  fi
}

UNINSTALLER_WIN="${FOLDER_WIN}unins000.exe"

# The uninstaller's question, in French, while a second uninstaller is started
# silently; the question is answered No.
run_uninstall_answered_no() {
  local caption question
  caption=$(driver text fr uninstallCaption)
  question=$(driver text fr uninstallQuestion product=Vexo)
  clear_events
  start_windows "$UNINSTALLER_WIN" /LANG=fr /UPDATER "/URL:$SERVER_URL"
  BOX_TEXT=$(driver box "$caption")
  UNINSTALLER_PID=$BACKGROUND_PID
  run_windows "$UNINSTALLER_WIN" /VERYSILENT "/URL:$SERVER_URL"
  SECOND_UNINSTALLER_STATUS=$STATUS
  driver press "$caption" no
  BACKGROUND_PID=$UNINSTALLER_PID
  wait_background
  switch_shown_eq /LANG= unins000.exe "the question is asked in French" "$question|owner=none" \
    "$(paste -sd'|' <<<"$BOX_TEXT")"
  switch_shown /UPDATER unins000.exe "event 10 reached the server" "$(yes_if has_event 10)"
  switch_shown /URL: unins000.exe "its events go to the server given" "$(yes_if test -n "$(received_events)")"
  expect_file "the product stays" "$FOLDER/vexo.exe"
}

run_second_uninstaller() { STATUS=$SECOND_UNINSTALLER_STATUS; }

# A copy of the uninstaller elsewhere, without its data file or with one
# that does not verify (with a good one it would remove the installation).
run_uninstaller_without_data() {
  mkdir -p "$DRIVE_C/deploy-test/no-data"
  cp "$FOLDER/unins000.exe" "$DRIVE_C/deploy-test/no-data/"
  run_bounded 'C:\deploy-test\no-data\unins000.exe' /VERYSILENT "/URL:$SERVER_URL"
  expect_file "the product stays" "$FOLDER/vexo.exe"
}

run_uninstaller_bad_data() {
  mkdir -p "$DRIVE_C/deploy-test/bad-data"
  cp "$FOLDER/unins000.exe" "$FOLDER/unins000.dat" "$DRIVE_C/deploy-test/bad-data/"
  printf '\x00' | dd of="$DRIVE_C/deploy-test/bad-data/unins000.dat" bs=1 seek=10 conv=notrunc 2>/dev/null
  run_bounded 'C:\deploy-test\bad-data\unins000.exe' /VERYSILENT "/URL:$SERVER_URL"
  expect_file "the product stays" "$FOLDER/vexo.exe"
  rm -rf "$DRIVE_C/deploy-test"
}

# The entry's QuietUninstallString, run as it stands (with the test's server,
# which no real deployment needs).
run_quiet_uninstall() {
  local quiet program arguments
  quiet=$(entry_value QuietUninstallString)
  program=$(sed -nE 's/^"([^"]+)"(.*)$/\1/p' <<<"$quiet")
  read -r -a arguments <<<"$(sed -nE 's/^"[^"]+" *(.*)$/\1/p' <<<"$quiet")"
  clear_events
  run_bounded "$program" "${arguments[@]}" "/URL:$SERVER_URL"
  switch_shown /VERYSILENT unins000.exe "removes the product without a window" \
    "$(yes_if test "$(query_entry "$KEY")" = absent)"
  expect_no_file "the Start-menu folder is gone" "$START_MENU"
  expect_no_file "the desktop link is gone" "$DESKTOP_DIR/Vexo.lnk"
  if wait_until_gone "$FOLDER" 20; then pass "the folder is gone"; else fail "$FOLDER is still there"; fi
  if has_event 8; then pass "event 8 reached the server"; else fail "no event 8"; fi
}

# The installation as a deployment tool would check it.
check_installation() {
  section "checking the installation as the README says"
  expect_file "the folder holds the program" "$FOLDER/vexo.exe"
  local file
  for file in unins000.exe unins000.dat unins000.lang; do expect_file "the folder holds $file" "$FOLDER/$file"; done
  expect_file "the Start-menu folder holds the link" "$START_MENU/Vexo.lnk"
  # Named in the installation's language, German here.
  expect_file "and the link to the web page" "$START_MENU/$(driver text de websiteShortcut product=Vexo).url"
  expect_file "the desktop link of the account that ran Setup" "$DESKTOP_DIR/Vexo.lnk"

  local commands command
  commands=$(awk '/^```bat$/ { inBlock = 1; next } /^```$/ { inBlock = 0 } inBlock && /^reg query/' "$README")
  command=$(grep -F "\\Uninstall\\Acme\"" <<<"$commands" | grep -iF "\"${KEY%%\\*}\\" || true)
  expect_eq "the README's reg query names the scope's key" "reg query \"${KEY%\\Vexo}\\Acme\"" "$command"
  ENTRY=$(query_entry "$KEY")

  local listed written
  listed=$(awk -F'\t' '$3 != "never written" { print $1 "\t" $2 }' <<<"$ENTRY_VALUES" | sort)
  written=$(cut -f1,2 <<<"$ENTRY" | sort)
  expect_eq "the entry's values and types are the README's" "$listed" "$written"
  expect_eq "DisplayName" Vexo "$(entry_value DisplayName)"
  expect_eq "DisplayVersion" 1.0 "$(entry_value DisplayVersion)"
  expect_eq "UninstallString" "\"$UNINSTALLER_WIN\"" "$(entry_value UninstallString)"
  expect_eq "QuietUninstallString" "\"$UNINSTALLER_WIN\" /VERYSILENT" "$(entry_value QuietUninstallString)"
  expect_eq "InstallLocation is the scope's folder" "$FOLDER_WIN" "$(entry_value InstallLocation)"
  local bytes
  bytes=$(find "$WORK/product" -type f -printf '%s\n' |
    awk '{ s += $1 } END { print s + 0 }')
  expect_eq "EstimatedSize counts the product's KiB" "$(printf '0x%x' $(((bytes + 1023) / 1024)))" \
    "$(entry_value EstimatedSize)"
  expect_eq "DisplayIcon" "${FOLDER_WIN}vexo.exe" "$(entry_value DisplayIcon)"
  expect_eq "InstallDate" "$(date +%Y%m%d)" "$(entry_value InstallDate)"
  expect_eq "NoModify, NoRepair" "0x1 0x1" "$(entry_value NoModify) $(entry_value NoRepair)"
}

# Every run of the README, in the order this test needs them: the failures
# before anything is installed, then the installation, then the uninstaller.
RUN_ORDER=(
  "setup.exe /VERYSILENT cannot download the package|run_download_fails"
  "setup.exe /VERYSILENT finds a package whose signature does not verify|run_signature_fails"
  "setup.exe /VERYSILENT finds too little disk space for the package|run_no_disk_space"
  "setup.exe /VERYSILENT cannot unpack the package|run_unpacking_fails"
  "setup.exe /VERYSILENT is ended by the product's server before it has installed|run_ended_before_installed"
  "setup.exe /VERYSILENT is ended by the product's server once it has installed|run_ended_once_installed"
  "setup.exe is left at the licence window (Cancel, then Yes)|run_licence_left"
  "setup.exe /VERYSILENT while another Setup of the product runs|run_second_setup"
  "setup.exe /VERYSILENT installs the product|run_install"
  "unins000.exe is answered No|run_uninstall_answered_no"
  "unins000.exe /VERYSILENT while another Setup of the product runs|run_second_uninstaller"
  "unins000.exe /VERYSILENT without its unins000.dat|run_uninstaller_without_data"
  "unins000.exe /VERYSILENT with an unins000.dat that does not verify|run_uninstaller_bad_data"
  "unins000.exe /VERYSILENT removes the product|run_quiet_uninstall"
)

section "the README's runs are the test's"
expect_eq "every run the README lists is run here, and only those" \
  "$(cut -f1 <<<"$RUNS" | sort)" "$(printf '%s\n' "${RUN_ORDER[@]}" | cut -d'|' -f1 | sort)"

# -1 reaches the Linux shell as 255.
shell_code() { [ "$1" = -1 ] && echo 255 || echo "$1"; }

forget_product
for entry in "${RUN_ORDER[@]}"; do
  run=${entry%%|*}
  runner=${entry#*|}
  expected=$(awk -F'\t' -v run="$run" '$1 == run { print $2 }' <<<"$RUNS")
  [ -n "$expected" ] || continue
  section "$run"
  STATUS=
  "$runner"
  expect_eq "exit code $expected" "$(shell_code "$expected")" "$STATUS"
  [ "$runner" != run_install ] || check_installation
done
expect_no_work_folders

section "every switch shows its effect in every program the README lists it for"
expect_eq "the switches and programs shown are the README's" \
  "$(awk -F'\t' '{ n = split($2, programs, ", "); for (i = 1; i <= n; i++) print $1 " " programs[i] }' <<<"$SWITCHES" |
    sed -E 's/^(\/[A-Z]+[:=]?)[A-Z]* /\1 /' | sort)" \
  "$(printf '%s\n' "${SWITCH_EFFECTS[@]}" | sort)"

forget_product
finish
