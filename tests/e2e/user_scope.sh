#!/usr/bin/env bash
# A per-user product's Setup installs, upgrades and uninstalls without
# writing anything for the whole machine: Program Files, ProgramData, other
# profiles and HKLM are the same before and after, while the product's
# folder, links and entry are the user's. Its run lock is the user's: a
# Setup of the product for the whole machine does not hold it up, a Setup of
# the same user does. Installed both ways, the product is two installations
# that do not know each other.
# Scopes: user
source "$(dirname "$0")/lib/flows.bash"

# What belongs to the whole machine or to other users: every file with its
# digest, every folder, and HKLM as the registry exports it.
machine_snapshot() { # OUT
  (
    cd "$DRIVE_C"
    for top in "Program Files" "Program Files (x86)" ProgramData users/Public; do
      [ -d "$top" ] || continue
      find "$top" -type d -printf 'dir %p\n'
      find "$top" ! -type d -exec sha256sum {} +
    done | sort
  ) >"$1.files"
  wine reg export HKLM "$(windows_path "$1.reg")" /y >"$WORK/export.out" 2>&1 </dev/null || {
    cat "$WORK/export.out" >&2
    echo "HKLM could not be exported" >&2
    exit 1
  }
  iconv -f UTF-16LE -t UTF-8 "$1.reg" | tr -d '\r' >"$1.hklm"
}

expect_machine_unchanged() { # WHAT BEFORE
  machine_snapshot "$WORK/after"
  if cmp -s "$2.files" "$WORK/after.files"; then
    pass "$1: Program Files, ProgramData and the public profile are as they were"
  else
    fail "$1: files of the machine changed: $(diff "$2.files" "$WORK/after.files" | grep '^[<>]' | head -n 5 | paste -sd' ')"
  fi
  if cmp -s "$2.hklm" "$WORK/after.hklm"; then
    pass "$1: HKLM is as it was"
  else
    fail "$1: HKLM changed: $(diff "$2.hklm" "$WORK/after.hklm" | grep '^[<>]' | head -n 5 | paste -sd' ')"
  fi
}

MACHINE_KEY='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Vexo'

mkdir "$WORK/served"
start_server "$WORK/served"
make_product "$WORK/v1" 1.0
make_release "$WORK/v1" 1.0
make_product "$WORK/v2" 2.0
make_release "$WORK/v2" 2.0
reset_machine

section "install, upgrade and uninstall leave the machine as it was"
# Wine notes the display in HKLM (the adapter's device, DEVICEMAP\VIDEO,
# the driver's date) when the session's first window shows: a window that is
# not Setup's shows before the snapshot.
driver show
machine_snapshot "$WORK/before"
run_windows "$WORK/v1.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the installation's exit code" 0 "$STATUS"
expect_installed_tree "$WORK/v1" init.txt started.log unins000.dat unins000.exe
expect_registered 1.0 "$WORK/v1" "$SETUP_EXE" "$WORK/v1.dat"
expect_file "the desktop link is the user's" "$DESKTOP_DIR/Vexo.lnk"
if wine reg query "$MACHINE_KEY" >"$WORK/query.out" 2>&1 </dev/null; then
  fail "an entry under HKLM: $(tr -d '\r' <"$WORK/query.out" | paste -sd' ')"
else
  pass "no entry under HKLM"
fi
expect_no_work_folders
# The program that Setup started ends before it is taken for the machine's.
wait_until 20 test -z "$(driver running "$INSTALL_DIR_WIN")" || true
expect_machine_unchanged "after the installation" "$WORK/before"

run_windows "$WORK/v2.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the upgrade's exit code" 0 "$STATUS"
expect_installed_tree "$WORK/v2" init.txt started.log unins000.dat unins000.exe
expect_registered 2.0 "$WORK/v2" "$SETUP_EXE" "$WORK/v2.dat"
expect_nothing_kept
expect_no_work_folders
wait_until 20 test -z "$(driver running "$INSTALL_DIR_WIN")" || true
expect_machine_unchanged "after the upgrade" "$WORK/before"

run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "the uninstallation's exit code" 0 "$STATUS"
expect_uninstalled
expect_no_file "the desktop link is gone" "$DESKTOP_DIR/Vexo.lnk"
expect_no_work_folders
expect_machine_unchanged "after the uninstallation" "$WORK/before"

section "the run lock is the product's and the user's"
reset_machine
# Whatever holds the machine-wide product's lock name, this Setup's is
# another one.
start_holder machine-lock marked mark 'Global\Setup-Vexo' 'C:\release-machine-lock'
MACHINE_LOCK_PID=$HOLDER_PID
run_windows "$WORK/v1.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "a machine-wide Setup's lock does not hold it up" 0 "$STATUS"
expect_file "it installed" "$INSTALL_DIR/vexo.exe"
release_holder machine-lock "$MACHINE_LOCK_PID"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_uninstalled
reset_machine
# An object of another kind under the user's lock name: the lock cannot be
# taken, as when another Setup of this user holds it.
start_holder user-lock marked mark "$(run_object_name Vexo)" 'C:\release-user-lock'
USER_LOCK_PID=$HOLDER_PID
run_windows "$WORK/v1.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the user's lock held: Setup is already running" 1 "$STATUS"
expect_no_file "nothing is installed" "$INSTALL_DIR"
release_holder user-lock "$USER_LOCK_PID"
expect_no_work_folders

section "a product installed both ways: each scope sees only its own installation"
# The machine-wide setup.exe of the same product, from the machine-wide tree.
MACHINE_SETUP=$SOURCE_DIR/build/windows/setup.exe
MACHINE_DIR="$DRIVE_C/Program Files/Vexo"
reset_machine
mkdir -p "$WORK/machine.run"
cp "$MACHINE_SETUP" "$WORK/machine.run/setup.exe"
cp "$WORK/v1.dat" "$WORK/machine.run/Vexo-setup.dat"
cp "$WORK/v1.pak" "$WORK/machine.run/Vexo-setup.pak"
run_windows "$WORK/machine.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the machine-wide installation's exit code" 0 "$STATUS"
machine_version() { UNINSTALL_ROOT=HKLM driver entry Vexo | grep '^DisplayVersion=' || echo absent; }
expect_eq "the machine-wide entry is 1.0's" "DisplayVersion=$(reg_sz 1.0)" "$(machine_version)"
run_windows "$WORK/v2.run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the per-user 2.0 installs beside it" 0 "$STATUS"
expect_eq "the user's installation is 2.0" 2.0 "$(tr -d '\r' <"$INSTALL_DIR/version.txt" 2>/dev/null)"
expect_eq "the machine-wide one is still 1.0, not taken for a previous version" 1.0 \
  "$(tr -d '\r' <"$MACHINE_DIR/version.txt" 2>/dev/null)"
expect_eq "and so is its entry" "DisplayVersion=$(reg_sz 1.0)" "$(machine_version)"
wait_until 20 test -z "$(driver running "$INSTALL_DIR_WIN")" || true
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "the per-user uninstallation's exit code" 0 "$STATUS"
expect_uninstalled
expect_eq "the machine-wide installation stays" 1.0 "$(tr -d '\r' <"$MACHINE_DIR/version.txt" 2>/dev/null)"
expect_eq "and its entry" "DisplayVersion=$(reg_sz 1.0)" "$(machine_version)"
wait_until 20 test -z "$(driver running 'C:\Program Files\Vexo\')" || true
run_windows 'C:\Program Files\Vexo\unins000.exe' /VERYSILENT
expect_eq "the machine-wide uninstallation's exit code" 0 "$STATUS"
if wait_until_gone "$MACHINE_DIR" 20; then pass "the machine-wide folder is gone"; else fail "$MACHINE_DIR is still there"; fi
expect_eq "the machine-wide entry is gone" absent "$(machine_version)"
rm -f "$DESKTOP_DIR/Vexo.lnk"
expect_no_work_folders

finish
