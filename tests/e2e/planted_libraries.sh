#!/usr/bin/env bash
# A planted library: a program of the user puts DLLs beside setup.exe (in
# Downloads, say) and beside mksetup.exe, under every name the program would
# look for there. Each is tests/win/libraries/planted_probe.cpp, which writes
# NAME.dll.loaded beside itself the moment a process loads it. None may be
# loaded, and the programs still do all their work with the system's own
# libraries.
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

PROBE=${PROBE:-$WINDOWS_BUILD_DIR/tests/planted_probe.dll}
MKSETUP_EXE=$WINDOWS_BUILD_DIR/mksetup.exe
TITLE="Vexo 1.0 Setup - License Agreement"

# Every library that is no KnownDLL and that the programs, or the system on
# their behalf, load:
PLANTED_NAMES=(
  # once imported at load time by setup.exe and mksetup.exe
  bcrypt comctl32 dwmapi uxtheme wininet
  # linked as well (delay-imported now)
  msimg32 version
  # loaded by Setup at run time (the licence window's rich edit)
  msftedit
  # loaded by Wine's own libraries on Setup's behalf during an install, as
  # WINEDEBUG=+loaddll shows them under Wine 8 (the KnownDLLs among them left
  # out: the loader never looks for those beside a program)
  crypt32 mpr riched20 rsaenh ucrtbase usp10 win32u zlib1
)

plant_probes() { # DIR
  local name
  for name in "${PLANTED_NAMES[@]}"; do cp "$PROBE" "$1/$name.dll"; done
}

expect_no_probe_loaded() { # WHAT DIR
  local loaded
  loaded=$(cd "$2" && find . -maxdepth 1 -name '*.loaded' | sed 's|^\./||; s|\.loaded$||' | sort | tr '\n' ' ')
  expect_eq "$1: no planted library was loaded" "" "${loaded% }"
}

[ -f "$PROBE" ] || {
  echo "no probe library at $PROBE"
  exit 2
}

make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
mkdir "$WORK/served"
start_server "$WORK/served"

# The probe itself works: loaded by a program, it leaves its mark.
section "the probe leaves a mark when loaded"
mkdir "$WORK/probe-check"
cp "$PROBE" "$WORK/probe-check/dwmapi.dll"
run_windows regsvr32.exe /s "$(winepath -w "$WORK/probe-check/dwmapi.dll")"
expect_file "a loaded probe writes its marker" "$WORK/probe-check/dwmapi.dll.loaded"

section "silent install with libraries planted beside setup.exe"
reset_machine
clear_events
make_run_dir "$WORK/silent" "$WORK/vexo.dat" "$WORK/vexo.pak"
plant_probes "$WORK/silent"
# In the background: a planted library without the functions Setup asks for
# stops it in Wine's debugger, which waits for nobody.
start_windows "$WORK/silent/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
wait_background
expect_eq "exit code" 0 "$STATUS"
expect_no_probe_loaded "silent install" "$WORK/silent"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_product_started 1.0
# The events went out through WinINet, loaded from System32.
expect_eq "events: installation starts, package copied, installation complete" "1 5 9" "$(received_events)"

# With windows: the licence window (rich edit, common controls, themes, the
# title bar's colour) and the progress window load the rest.
section "install through the licence window with libraries planted beside setup.exe"
reset_machine
clear_events
make_run_dir "$WORK/shown" "$WORK/vexo.dat" "$WORK/vexo.pak"
plant_probes "$WORK/shown"
start_windows "$WORK/shown/setup.exe" "/URL:$SERVER_URL"
# The libraries that the licence window loaded are the system's: the common
# controls of version 6 that the manifest asks for (side by side), the rich
# edit from System32.
rich_edit_loaded() {
  driver modules "$(winepath -w "$WORK/shown")" >"$WORK/modules.txt"
  grep -qi '\\msftedit\.dll$' "$WORK/modules.txt"
}
wait_until 30 rich_edit_loaded || true
expect_eq "the rich edit comes from System32" 'c:\windows\system32\msftedit.dll' \
  "$(grep -i '\\msftedit\.dll$' "$WORK/modules.txt" | tr 'A-Z' 'a-z')"
comctl32=$(grep -i '\\comctl32\.dll$' "$WORK/modules.txt" || true)
if grep -qi '\\winsxs\\amd64_microsoft\.windows\.common-controls_6595b64144ccf1df_6\.' <<<"$comctl32"; then
  pass "the common controls are version 6, side by side"
else
  fail "the common controls: [$comctl32]"
fi
driver eula "$TITLE" accept || fail "the licence window did not appear"
wait_background
expect_eq "exit code" 0 "$STATUS"
expect_no_probe_loaded "install with windows" "$WORK/shown"
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_eq "events: installation starts, package copied, installation complete" "1 5 9" "$(received_events)"
reset_machine

# Under Wine this part passes even with mksetup.exe as it was, which
# imported bcrypt.dll at load time: Wine's own advapi32 imports bcrypt as
# well and gets Wine's builtin one before mksetup's import is looked at.
# tests/win/resources_test.cpp catches that import in the table itself.
section "mksetup.exe with libraries planted beside it"
mkdir "$WORK/tool"
cp "$MKSETUP_EXE" "$WORK/tool/mksetup.exe"
cp "$SOURCE_DIR/tests/keys/test.pub" "$WORK/vexo.dat" "$WORK/tool/"
plant_probes "$WORK/tool"
pushd "$WORK/tool" >/dev/null
run_windows "$WORK/tool/mksetup.exe" keygen fresh
expect_eq "keygen: exit code" 0 "$STATUS"
expect_file "keygen wrote a key made of random bytes (bcrypt)" "$WORK/tool/fresh.key"
run_windows "$WORK/tool/mksetup.exe" verify --pub test.pub --context YKSYN519 vexo.dat
expect_eq "verify: exit code and answer" "0 valid" "$STATUS $(tr -d '\r' <"$WORK/wine.out")"
run_windows "$WORK/tool/mksetup.exe" inspect --pub test.pub vexo.dat
expect_eq "inspect: exit code" 0 "$STATUS"
if grep -q '"prod": "Vexo"' "$WORK/wine.out"; then pass "inspect shows the configuration"; else fail "inspect: $(cat "$WORK/wine.out")"; fi
popd >/dev/null
expect_no_probe_loaded "mksetup.exe" "$WORK/tool"

finish
