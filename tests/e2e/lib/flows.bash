# Shared by the end-to-end scripts: makes products, signed configurations and
# packages with mksetup, serves them with `mksetup serve`, runs Setup under
# Wine, drives its windows through helper_setup_driver.exe and checks what an
# installation leaves behind. Source it; it needs SOURCE_DIR, NATIVE_BUILD_DIR,
# WINDOWS_BUILD_DIR and the harness's WINEPREFIX and DISPLAY.
set -euo pipefail

MKSETUP=${MKSETUP:-$NATIVE_BUILD_DIR/mksetup}
# Another setup.exe may be given, to try the scenarios on an older build.
SETUP_EXE=${SETUP_EXE:-$WINDOWS_BUILD_DIR/setup.exe}
DRIVER=$WINDOWS_BUILD_DIR/tests/helper_setup_driver.exe
ATTACKER=$WINDOWS_BUILD_DIR/tests/helper_attacker.exe
PRODUCT_EXE=$WINDOWS_BUILD_DIR/demo/vexo.exe
TEST_KEY=$SOURCE_DIR/tests/keys/test.key

DRIVE_C=$WINEPREFIX/drive_c
for _home in "$DRIVE_C"/users/*/; do
  [ "$(basename "$_home")" = Public ] && continue
  USER_NAME=$(basename "$_home")
  DESKTOP_DIR=${_home}Desktop
  TEMP_DIR=${_home}Temp
done
WINDOWS_TEMP_DIR=$(find "$DRIVE_C/windows" -mindepth 1 -maxdepth 1 -iname temp | head -n 1)

# The tree's install scope (set by ctest): where the product is installed
# and registered, and where Setup works. A per-user product lives in the
# user's programs folder (%LOCALAPPDATA%\Programs, which Windows names
# FOLDERID_UserProgramFiles), the user's own Start menu and HKCU, and
# Setup works in the user's temporary folder.
SETUP_SCOPE=${SETUP_SCOPE:-machine}
if [ "$SETUP_SCOPE" = user ]; then
  INSTALL_DIR="$DRIVE_C/users/$USER_NAME/AppData/Local/Programs/Vexo"
  INSTALL_DIR_WIN="C:\\users\\$USER_NAME\\AppData\\Local\\Programs\\Vexo\\"
  START_MENU_DIR_WIN="C:\\users\\$USER_NAME\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Vexo"
  START_MENU_DIR="$DRIVE_C/users/$USER_NAME/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vexo"
  UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vexo'
  WORK_FOLDER_PARENT=$TEMP_DIR
  export UNINSTALL_ROOT=HKCU  # where helper_setup_driver.exe reads the entry
else
  INSTALL_DIR="$DRIVE_C/Program Files/Vexo"
  INSTALL_DIR_WIN='C:\Program Files\Vexo\'
  START_MENU_DIR_WIN='C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Vexo'
  START_MENU_DIR="$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs/Vexo"
  UNINSTALL_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vexo'
  WORK_FOLDER_PARENT=$WINDOWS_TEMP_DIR
  export UNINSTALL_ROOT=HKLM
fi
POST_LOG="$DRIVE_C/vexo-post.log"
POST_LOG_WIN='C:\vexo-post.log'

# Under Wine the disk has no serial number: the identifier is the digest of
# the prefix alone.
MACHINE_ID=anon-$(printf 'Tandrell-PC:' | md5sum | cut -c1-32 | tr a-f A-F)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/e2e-flows.XXXXXX")
SERVER_PID=
BACKGROUND_PIDS=()
TRUSTED_CA=
# Whether PID is still a program this script started. Once such a program
# has ended, its number says nothing: the system soon gives it to another
# process or thread (pid_max is 32768 on these machines, and every thread of
# every Wine program takes a number), perhaps one of a test running beside
# this one, and a signal to any thread of a Wine program ends the program.
is_own_child() { # PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # past the command name, which may hold spaces
  [ "$(cut -d' ' -f2 <<<"$stat")" = "$$" ]
}

cleanup() {
  local status=$? pid
  # set -e ended the script at a command that failed without a check.
  [ "$status" -eq 0 ] || [ "${FAILURES:-0}" -ne 0 ] || echo "the script stopped early, with status $status" >&2
  # Only what still runs: most of these programs ended long ago.
  for pid in "${BACKGROUND_PIDS[@]}" $SERVER_PID; do
    is_own_child "$pid" || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -z "$TRUSTED_CA" ] || wine "$TRUST_ROOT" remove "$TRUSTED_CA" >/dev/null 2>&1 </dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- Reporting ---------------------------------------------------------------

FAILURES=0
section() { printf '\n== %s\n' "$*"; }
pass() { printf 'ok   %s\n' "$*"; }
fail() {
  printf 'FAIL %s\n' "$*"
  FAILURES=$((FAILURES + 1))
}
finish() {
  if [ "$FAILURES" -ne 0 ]; then
    printf '\n%d check(s) failed\n' "$FAILURES"
    exit 1
  fi
  printf '\nall checks passed\n'
}

expect_eq() { # WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1: expected [$2], got [$3]"; fi
}
expect_file() { if [ -e "$2" ]; then pass "$1"; else fail "$1: $2 is missing"; fi; }
expect_no_file() { if [ ! -e "$2" ]; then pass "$1"; else fail "$1: $2 is there"; fi; }
expect_same_bytes() { # WHAT EXPECTED_FILE ACTUAL_FILE
  if cmp -s "$2" "$3"; then pass "$1"; else fail "$1: $3 differs from $2"; fi
}

# Waits until PATH is gone; false after SECONDS.
wait_until_gone() { # PATH SECONDS
  local deadline=$((SECONDS + $2))
  while [ -e "$1" ]; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Waits until COMMAND succeeds, trying every POLL_SECONDS (0.2 unless
# set); false after SECONDS.
wait_until() { # SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep "${POLL_SECONDS:-0.2}"
  done
}

# --- Products, configurations and packages -----------------------------------

# A product tree: the program, its version, a readme, nested data and an
# empty folder.
make_product() { # DIR VERSION
  mkdir -p "$1/data/deep" "$1/plugins"
  cp "$PRODUCT_EXE" "$1/vexo.exe"
  printf '%s\n' "$2" >"$1/version.txt"
  printf 'Vexo %s\r\nA product installed by Setup.\r\n' "$2" >"$1/README.txt"
  head -c 20000 /dev/urandom >"$1/data/deep/blob.bin"
}

pack_product() { # DIR OUT.pak VERSION
  "$MKSETUP" pack --key "$TEST_KEY" --version "$3" "$1" "$2" >/dev/null
}

# The configuration JSON on standard input, signed into OUT.dat.
sign_config() { # OUT.dat
  cat >"$WORK/config.json"
  "$MKSETUP" config --key "$TEST_KEY" "$WORK/config.json" "$1" >/dev/null
}

# The usual configuration of version VERSION; "desk" as given, and one more
# "init" or "post" command when given (one that only takes time leaves the
# same tree).
product_config() { # VERSION DESK [EXTRA_INIT_COMMAND [EXTRA_POST_COMMAND]]
  local extra_init= extra_post=
  [ -z "${3:-}" ] || extra_init=", \"$(json_escape "$3")\""
  [ -z "${4:-}" ] || extra_post=", \"$(json_escape "$4")\""
  cat <<JSON
{
  "prod": "Vexo",
  "ver": "$1",
  "eula": "Vexo $1 licence.\nSee https://vexo.example/licence for the details.",
  "www": "https://vexo.example/",
  "init": ["echo initialised $1> init.txt", "cd >> init.txt"$extra_init],
  "post": ["echo post $1>> $(json_escape "$POST_LOG_WIN")", "ping -n 2 127.0.0.1 > nul"$extra_post],
  "desk": $2,
  "metric": true
}
JSON
}

# A good package signed with the configuration's context: a valid
# signature, but not one of a package.
package_signed_as_configuration() { # GOOD.pak OUT.pak
  head -c -64 "$1" >"$WORK/payload.cbor"
  "$MKSETUP" sign --key "$TEST_KEY" --context YKSYN519 "$WORK/payload.cbor" "$2"
}

# A signed bundle that cannot be unpacked: no "version" ({"files": []} in CBOR).
unpackable_package() { # OUT.pak
  printf '\xa1\x65files\x80' >"$WORK/no-version.cbor"
  "$MKSETUP" sign --key "$TEST_KEY" --context BDGXIIJA "$WORK/no-version.cbor" "$1"
}

# The package of DIR with its file entry of SIZE bytes (one, of a size no
# other entry has) declaring 4 KiB more than its stream holds: unpacking
# writes the entries before it, then fails there.
package_failing_at_size() { # DIR OUT.pak SIZE
  pack_product "$1" "$WORK/intact.pak" 0.0
  head -c -64 "$WORK/intact.pak" >"$WORK/intact.cbor"
  python3 - "$WORK/intact.cbor" "$3" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
data = bytearray(open(path, "rb").read())
declared = struct.pack("<Q", size)
at = data.find(declared)
assert at >= 5 and data.find(declared, at + 1) < 0, "the size is not one entry's alone"
data[at:at + 8] = struct.pack("<Q", size + 4096)
open(path, "wb").write(data)
PY
  "$MKSETUP" sign --key "$TEST_KEY" --context BDGXIIJA "$WORK/intact.cbor" "$2"
}

json_escape() { printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g'; }

# Version VERSION of the product tree DIR, ready to install: DIR.pak, its
# usual configuration DIR.dat (with one more init command when given), and
# the folder DIR.run with setup.exe and both beside it.
make_release() { # DIR VERSION [EXTRA_INIT_COMMAND]
  pack_product "$1" "$1.pak" "$2"
  product_config "$2" true "${3:-}" | sign_config "$1.dat"
  make_run_dir "$1.run" "$1.dat" "$1.pak"
}

# A folder with setup.exe and, when given, the configuration and package
# under the names Setup looks for beside itself.
make_run_dir() { # DIR [CONFIG.dat [PACKAGE.pak]]
  mkdir -p "$1"
  cp "$SETUP_EXE" "$1/setup.exe"
  [ -z "${2:-}" ] || cp "$2" "$1/Vexo-setup.dat"
  [ -z "${3:-}" ] || cp "$3" "$1/Vexo-setup.pak"
}

# --- The product server --------------------------------------------------------

# Serves DIR at SERVER_URL on a free port; metric events go to METRICS_LOG,
# one body a line, and are answered with the content of REPLY_FILE (read at
# each event; empty at first). Further arguments go to mksetup serve.
start_server() { # DIR [SERVE_OPTION...]
  METRICS_LOG=$WORK/metrics.log
  REPLY_FILE=$WORK/reply.json
  : >"$METRICS_LOG"
  : >"$REPLY_FILE"
  : >"$WORK/server.port"
  "$MKSETUP" serve --metrics-log "$METRICS_LOG" --reply "$REPLY_FILE" "${@:2}" "$1" >"$WORK/server.port" 2>"$WORK/server.err" &
  SERVER_PID=$!
  wait_until 10 test -s "$WORK/server.port" || {
    cat "$WORK/server.err" >&2
    echo "the server did not start" >&2
    exit 1
  }
  SERVER_PORT=$(head -n 1 "$WORK/server.port")
  SERVER_URL=http://127.0.0.1:$SERVER_PORT
}

# The same over HTTPS with a certificate and its key (PEM), at
# https://localhost:PORT, the name the test certificates are made out to.
start_tls_server() { # DIR CERT KEY
  start_server "$1" --tls-cert "$2" --tls-key "$3"
  SERVER_URL=https://localhost:$SERVER_PORT
}

stop_server() {
  [ -n "$SERVER_PID" ] || return 0
  kill "$SERVER_PID" 2>/dev/null || true
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=
}

# The path under which Windows programs see a Linux file (drive Z:). Not
# winepath: as the first Wine program of a run it would start Wine's
# background services with the script's output as theirs, and ctest would
# wait for that output until its time-out.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# --- Certificates ----------------------------------------------------------------

# Throwaway certificates (see tests/support/make-test-certificates) in
# CERTS, and their CA in the prefix's machine root store until the script
# ends.
TRUST_ROOT=$WINDOWS_BUILD_DIR/tests/helper_trust_root.exe
trust_test_ca() {
  CERTS=$WORK/certs
  "$SOURCE_DIR/tests/support/make-test-certificates" "$CERTS" || exit 1
  TRUSTED_CA=$(windows_path "$CERTS/ca.pem")
  wine "$TRUST_ROOT" add "$TRUSTED_CA" >"$WORK/trust.out" 2>&1 </dev/null || {
    cat "$WORK/trust.out" >&2
    echo "the test CA could not be trusted" >&2
    exit 1
  }
}

clear_events() { : >"$METRICS_LOG"; }

# The native test server (tests/server) in STATE_DIR, serving FILES_DIR
# under /files/[OPTION/]installers/NAME (see its header for the options);
# sets TEST_SERVER_URL and TEST_SERVER_LOG, one JSON line per request.
start_test_server() { # FILES_DIR STATE_DIR
  mkdir -p "$2"
  "$NATIVE_BUILD_DIR/tests/server/test_http_server" --dir "$2" --files "$1" --lifetime 900 >"$2/server.out" 2>&1 &
  BACKGROUND_PIDS+=("$!")
  wait_until 10 test -s "$2/port" || {
    echo "the test server did not start" >&2
    exit 1
  }
  TEST_SERVER_URL=http://127.0.0.1:$(head -n 1 "$2/port")
  TEST_SERVER_LOG=$2/requests.jsonl
}

# The event codes in the order the server received them.
events_in_order() { grep -oE 'event\\?":[0-9]+' "${1:-$METRICS_LOG}" | cut -d: -f2 | tr '\n' ' ' | sed 's/ $//'; }

# The event codes received so far, sorted (asynchronous events may arrive in
# any order).
received_events() { grep -o '"event":[0-9]*' "$METRICS_LOG" | cut -d: -f2 | sort -n | tr '\n' ' ' | sed 's/ $//'; }

has_event() { grep -q "\"event\":$1," "$METRICS_LOG"; }

# Every body is exactly what Setup sends: compact, sorted keys, this machine.
expect_event_bodies() {
  local line bad=0
  while IFS= read -r line; do
    [[ $line =~ ^\{\"event\":[0-9]+,\"prod\":\"Vexo\",\"uuid\":\"$MACHINE_ID\"\}$ ]] || {
      bad=1
      fail "event body [$line]"
    }
  done <"$METRICS_LOG"
  [ $bad -ne 0 ] || pass "every event body is {\"event\":N,\"prod\":\"Vexo\",\"uuid\":\"$MACHINE_ID\"}"
}

# --- Running Windows programs ----------------------------------------------------

# Runs a Windows program (a Linux path, or a Windows path such as
# 'C:\Program Files\Vexo\unins000.exe') and sets STATUS to its exit code as
# the shell sees it (-1 arrives as 255). Output goes to a file: a background
# cmd.exe would keep a pipe open.
run_windows() { # PROGRAM ARGS...
  STATUS=0
  wine "$@" >"$WORK/wine.out" 2>&1 </dev/null || STATUS=$?
}

# Starts a Windows program in the background; its exit code is collected
# with wait_background.
start_windows() { # PROGRAM ARGS...
  wine "$@" >"$WORK/background.out" 2>&1 </dev/null &
  BACKGROUND_PID=$!
  BACKGROUND_PIDS+=("$BACKGROUND_PID")
}

# A run that waits for an answer nobody gives would hold the test until
# ctest's limit: after a minute (or SECONDS) it is ended and counts as failed.
wait_background() { # [SECONDS]
  local deadline=$((SECONDS + ${1:-60}))
  while kill -0 "$BACKGROUND_PID" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  if kill -0 "$BACKGROUND_PID" 2>/dev/null; then
    kill "$BACKGROUND_PID"
    fail "the program did not end within ${1:-60} seconds"
  fi
  STATUS=0
  wait "$BACKGROUND_PID" || STATUS=$?
}

# Wine runs with WINEDEBUG=-all: a driver that ends badly says nothing of its
# own, so its exit status is printed, with what the program under test has
# printed so far.
driver() {
  local status_file status
  status_file=$(mktemp "$WORK/driver.XXXXXX")
  { status=0; wine "$DRIVER" "$@" </dev/null || status=$?; echo "$status" >"$status_file"; } | tr -d "\r"
  status=$(cat "$status_file")
  rm -f "$status_file"
  if [ "$status" -ne 0 ]; then
    printf 'setup_driver %s ended with status %s\n' "$*" "$status" >&2
    [ ! -s "$WORK/background.out" ] || sed 's/^/  program: /' "$WORK/background.out" >&2
  fi
  return "$status"
}

# Keeps the progress window's states (status text and bar position) in
# WATCH_LOG while a run goes on.
start_watching() {
  WATCH_LOG=$WORK/watch.log
  wine "$DRIVER" watch 120 >"$WATCH_LOG" 2>&1 </dev/null &
  WATCH_PID=$!
  BACKGROUND_PIDS+=("$WATCH_PID")
}

stop_watching() {
  wait "$WATCH_PID" 2>/dev/null || true
  tr -d '\r' <"$WATCH_LOG" >"$WATCH_LOG.txt"
}

saw_status() { cut -f2- "$WATCH_LOG.txt" | grep -qxF "$1"; }

# --- The machine ---------------------------------------------------------------

# Removes whatever an earlier scenario left: the product's folder, links and
# uninstall entry, and the post commands' log.
reset_machine() {
  wine reg delete "$UNINSTALL_KEY" /f >/dev/null 2>&1 || true
  rm -rf "$INSTALL_DIR" "$START_MENU_DIR" "$DESKTOP_DIR/Vexo.lnk" "$POST_LOG" "$DRIVE_C/Program.exe" "$DRIVE_C/Program.exe.ran"
}

uninstall_entry() { driver entry Vexo; }

# What an installation is made of: each file's digest (but the log the
# product appends to whenever it starts), the uninstall entry and the links.
installation_state() {
  [ ! -d "$INSTALL_DIR" ] || (cd "$INSTALL_DIR" && find . -type f ! -name started.log -exec sha256sum {} + | sort)
  uninstall_entry | sort
  find "$START_MENU_DIR" "$DESKTOP_DIR" -name '*Vexo*' 2>/dev/null | sort
}

# Holds the mark by which an uninstaller's removal script tells Setup to
# wait, until release_removal_mark.
hold_removal_mark() {
  start_holder mark marked mark "$(run_object_name Vexo)-removal" 'C:\release-mark'
  MARK_PID=$HOLDER_PID
}

# The name that the objects of the product's Setups begin with: the product's
# for a machine-wide product, the product's and the user's for a per-user one.
run_object_name() { # PRODUCT
  if [ "$SETUP_SCOPE" = user ]; then
    printf 'Global\\Setup-%s-user-%s' "$1" "$(driver user-sid | tr -d '\r')"
  else
    printf 'Global\\Setup-%s' "$1"
  fi
}

release_removal_mark() { release_holder mark "$MARK_PID"; }

# Starts a driver command that holds something until C:\release-TAG exists
# (the command's last arguments name that file), and waits until it says
# WORD. HOLDER_PID is its process.
start_holder() { # TAG WORD DRIVER_ARGS...
  rm -f "$DRIVE_C/release-$1"
  wine "$DRIVER" "${@:3}" >"$WORK/$1.out" 2>&1 </dev/null &
  HOLDER_PID=$!
  BACKGROUND_PIDS+=("$HOLDER_PID")
  wait_until 20 grep -qs "$2" "$WORK/$1.out"
}

release_holder() { # TAG PID
  touch "$DRIVE_C/release-$1"
  wait "$2" || true
}

# Holds a file open until release_lock, as a virus scanner might: "readable"
# lets others read and run it but not delete it.
hold_lock() { # WINDOWS_PATH [readable]
  start_holder lock locked lock "$1" 'C:\release-lock' ${2:-}
  LOCK_PID=$HOLDER_PID
}

release_lock() { release_holder lock "$LOCK_PID"; }

post_log() { [ -f "$POST_LOG" ] && tr -d '\r' <"$POST_LOG" | sed 's/ *$//' | tr '\n' '|' || true; }

# Every file of the product tree is in the installation, byte for byte, and
# the installation holds nothing else but the files named after the tree.
expect_installed_tree() { # PRODUCT_DIR EXTRA_FILE...
  local product=$1
  shift
  local expected actual
  [ -d "$INSTALL_DIR" ] || {
    fail "there is no installation folder"
    return
  }
  # The uninstaller's data comes with the language the installation spoke.
  local extras=("$@")
  [[ " $* " != *" unins000.dat "* ]] || extras+=(unins000.lang)
  expected=$( (cd "$product" && find . -mindepth 1 | sed 's|^\./||'; printf '%s\n' "${extras[@]}") | sort)
  actual=$(cd "$INSTALL_DIR" && find . -mindepth 1 | sed 's|^\./||' | sort)
  expect_eq "the installation holds the product's tree and $*" "$expected" "$actual"
  local file bad=0
  while IFS= read -r file; do
    cmp -s "$product/$file" "$INSTALL_DIR/$file" || {
      bad=1
      fail "$file differs from the package's"
    }
  done < <(cd "$product" && find . -type f | sed 's|^\./||')
  [ $bad -ne 0 ] || pass "every file of the package is unpacked byte for byte"
}

reg_sz() { printf '%s (%d bytes)' "$1" $(((${#1} + 1) * 2)); }

# What a finished installation of VERSION leaves besides the tree: the
# uninstaller and its data, the init commands' work, the Start-menu links and
# the uninstall entry, whose size estimate counts the unpacked product.
expect_registered() { # VERSION PRODUCT_DIR SETUP_EXE CONFIG.dat
  local unins="${INSTALL_DIR_WIN}unins000.exe" exe="${INSTALL_DIR_WIN}vexo.exe"
  expect_same_bytes "unins000.exe is a copy of setup.exe" "$3" "$INSTALL_DIR/unins000.exe"
  expect_same_bytes "unins000.dat is the signed configuration" "$4" "$INSTALL_DIR/unins000.dat"
  expect_eq "the init commands ran in order in the installation folder" \
    "initialised $1|${INSTALL_DIR_WIN%\\}|" "$(tr -d '\r' <"$INSTALL_DIR/init.txt" | sed 's/ *$//' | tr '\n' '|')"
  expect_eq "the Start-menu link" "target=$exe|arguments=|directory=$INSTALL_DIR_WIN|icon=$exe,0" \
    "$(driver link "$START_MENU_DIR_WIN\\Vexo.lnk" | paste -sd'|')"
  expect_eq "the web link" "$(printf '[InternetShortcut]\r\nURL=https://vexo.example/\r\n')" \
    "$(cat "$START_MENU_DIR/Vexo on the Web.url")"
  local bytes
  bytes=$(find "$2" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  # The order in which Wine lists values says nothing; sorted, they compare.
  expect_eq "the uninstall entry" "$(
    sort <<ENTRY
DisplayName=$(reg_sz Vexo)
UninstallString=$(reg_sz "\"$unins\"")
DisplayIcon=$(reg_sz "$exe")
DisplayVersion=$(reg_sz "$1")
URLInfoAbout=$(reg_sz https://vexo.example/)
InstallDate=$(reg_sz "$(date +%Y%m%d)")
NoRepair=dword:1
NoModify=dword:1
QuietUninstallString=$(reg_sz "\"$unins\" /VERYSILENT")
InstallLocation=$(reg_sz "$INSTALL_DIR_WIN")
EstimatedSize=dword:$(((bytes + 1023) / 1024))
ENTRY
  )" "$(uninstall_entry | sort)"
}

# Waits until the product has noted its start.
expect_product_started() { # VERSION
  if wait_until 10 grep -qx "started $1"$'\r' "$INSTALL_DIR/started.log" 2>/dev/null; then
    pass "Setup started the installed program"
  else
    fail "the installed program did not start"
  fi
}

# The work folders of Setup and its uninstallers: their private folders in
# the Windows temporary folder (the user's, for a per-user product), and what
# older versions left in the user's.
# Only Setup's own names (its prefix and 32 hex digits): a per-user Setup
# works in the user's temporary folder, where test programs running beside
# this test make folders of their own (setup-test-...).
private_work_folders() {
  find "$WORK_FOLDER_PARENT" -mindepth 1 -maxdepth 1 -regextype posix-extended \
    -iregex '.*/(setup|unins000)-[0-9a-f]{32}' 2>/dev/null || true
}

work_folders() {
  private_work_folders
  local name
  for name in setup unins000 cleanup.bat; do
    [ ! -e "$TEMP_DIR/$name" ] && [ ! -L "$TEMP_DIR/$name" ] || echo "$TEMP_DIR/$name"
  done
}

no_work_folders() { [ -z "$(work_folders)" ]; }

# No run left a work folder behind. An uninstaller's folder goes with its
# script, a moment after the uninstaller has ended.
expect_no_work_folders() {
  if wait_until 20 no_work_folders; then
    pass "no work folder is left"
  else
    fail "work folders left: $(work_folders | paste -sd' ')"
  fi
}

# Nothing of the product is left once the uninstaller's script has run.
expect_uninstalled() {
  if wait_until_gone "$INSTALL_DIR" 20; then pass "the installation folder is gone"; else fail "$INSTALL_DIR is still there"; fi
  expect_no_file "the Start-menu folder is gone" "$START_MENU_DIR"
  expect_eq "the uninstall entry is gone" absent "$(uninstall_entry)"
}

# The copies of an installed version that upgrades keep aside until the new
# version is complete: beside the installation folder, in Program Files or
# the user's programs folder.
kept_copies() { find "$(dirname "$INSTALL_DIR")" -mindepth 1 -maxdepth 1 -name 'Vexo.previous-*' 2>/dev/null || true; }

expect_nothing_kept() {
  if [ -z "$(kept_copies)" ]; then pass "nothing is kept aside"; else fail "kept aside: $(kept_copies | paste -sd' ')"; fi
}
