#!/usr/bin/env bash
# What a program of the user, without Setup's rights, tries against the
# elevated Setup and its uninstaller: swapping the work copies and the running
# setup.exe while Setup prepares, links planted where Setup used to work, and
# rewriting the uninstaller's script while it waits. None of it may change
# what is installed or run anything.
# Timing: the attacks race Setup at chosen moments; a second attempt would hide a lost race.
# Scopes: machine user
source "$(dirname "$0")/lib/flows.bash"

make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
mkdir "$WORK/served"
start_server "$WORK/served"

# What the attacker would rather see installed: a product and a configuration
# of its own, unsigned (the work copies hold payloads only).
mkdir -p "$WORK/evil"
printf 'not the publisher'"'"'s program\n' >"$WORK/evil/vexo.exe"
pack_product "$WORK/evil" "$WORK/evil-signed.pak" 6.6
head -c -64 "$WORK/evil-signed.pak" >"$WORK/evil.pak"
printf '{"prod": "Vexo", "init": ["echo owned> C:\\\\owned.txt"]}' | sign_config "$WORK/evil-signed.dat"
head -c -64 "$WORK/evil-signed.dat" >"$WORK/evil.dat"
printf 'not the uninstaller\n' >"$WORK/fake.exe"

section "work copies and setup.exe swapped while the preparation window shows"
reset_machine
rm -f "$DRIVE_C/owned.txt"
make_run_dir "$WORK/run" "$WORK/vexo.dat" "$WORK/vexo.pak"
wine "$ATTACKER" swap-work-copies "$(winepath -w "$WORK/evil.pak")" "$(winepath -w "$WORK/evil.dat")" \
  "$(winepath -w "$WORK/run/setup.exe")" "$(winepath -w "$WORK/fake.exe")" >"$WORK/swap.log" 2>&1 </dev/null &
ATTACK_PID=$!
BACKGROUND_PIDS+=("$ATTACK_PID")
run_windows "$WORK/run/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
wait "$ATTACK_PID" || true
tr -d '\r' <"$WORK/swap.log" | sed 's/^/     attacker: /'
expect_eq "exit code" 0 "$STATUS"
if grep -q '^setup.pak ' "$WORK/swap.log"; then pass "the attacker found the package's work copy"; else fail "the attacker found no work copy"; fi
if grep -q '^setup.exe ' "$WORK/swap.log"; then pass "the attacker went after setup.exe"; else fail "the attacker never tried setup.exe"; fi
expect_installed_tree "$WORK/product" init.txt started.log unins000.dat unins000.exe
expect_same_bytes "unins000.dat is the signed configuration" "$WORK/vexo.dat" "$INSTALL_DIR/unins000.dat"
expect_same_bytes "unins000.exe is the setup.exe that ran" "$SETUP_EXE" "$INSTALL_DIR/unins000.exe"
expect_no_file "no command of the attacker ran" "$DRIVE_C/owned.txt"
expect_no_work_folders

section "links planted where Setup used to work, pointing at files of the machine"
reset_machine
make_run_dir "$WORK/run-links" "$WORK/vexo.dat" "$WORK/vexo.pak"
# What an older Setup left there goes first (rm removes a link, never its target).
rm -rf "$TEMP_DIR/setup" "$TEMP_DIR/unins000" "$TEMP_DIR/cleanup.bat"
mkdir -p "$DRIVE_C/victim"
printf 'precious\n' >"$DRIVE_C/victim/keep.txt"
printf 'precious\n' >"$DRIVE_C/victim-file.txt"
victims() { (cd "$DRIVE_C" && find victim victim-file.txt -printf '%p %s\n' | sort && cat victim/* victim-file.txt); }
VICTIMS_BEFORE=$(victims)
ln -s "$DRIVE_C/victim" "$TEMP_DIR/setup"
ln -s "$DRIVE_C/victim" "$TEMP_DIR/unins000"
ln -s "$DRIVE_C/victim-file.txt" "$TEMP_DIR/cleanup.bat"
run_windows "$WORK/run-links/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the installation's exit code" 0 "$STATUS"
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "the uninstallation's exit code" 0 "$STATUS"
expect_uninstalled
# The uninstaller's script has finished once its folder has gone.
wait_until 20 test -z "$(private_work_folders)" || true
expect_eq "the link targets are untouched" "$VICTIMS_BEFORE" "$(victims)"
rm -rf "$TEMP_DIR/setup" "$TEMP_DIR/unins000" "$TEMP_DIR/cleanup.bat"
rm -rf "$DRIVE_C/victim" "$DRIVE_C/victim-file.txt"
expect_no_work_folders

section "the uninstaller's script, watched and rewritten while it waits"
reset_machine
make_run_dir "$WORK/run-script" "$WORK/vexo.dat" "$WORK/vexo.pak"
run_windows "$WORK/run-script/setup.exe" /VERYSILENT "/URL:$SERVER_URL"
expect_eq "the installation's exit code" 0 "$STATUS"
rm -f "$DRIVE_C/rewritten-script-ran.txt" "$DRIVE_C/stop-watching"
wine "$ATTACKER" watch-scripts 'C:\stop-watching' >"$WORK/watch-scripts.log" 2>&1 </dev/null &
WATCHER_PID=$!
BACKGROUND_PIDS+=("$WATCHER_PID")
# A scanner holds the uninstaller for a moment, so the script waits for it.
hold_lock "${INSTALL_DIR_WIN}unins000.exe" readable
run_windows "${INSTALL_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "the uninstallation's exit code" 0 "$STATUS"
wait_until 20 grep -q 'script in' "$WORK/watch-scripts.log" || true
# A second uninstallation meanwhile, from another copy of the uninstaller,
# has a script and a folder of its own.
FIRST_SCRIPT=$(find "$WORK_FOLDER_PARENT" -mindepth 2 -maxdepth 2 -ipath '*/unins000-*/cleanup.bat' | head -n 1)
if [ -n "$FIRST_SCRIPT" ]; then
  cp "$FIRST_SCRIPT" "$WORK/first-script.bat"
  mkdir -p "$DRIVE_C/second"
  cp "$INSTALL_DIR/unins000.exe" "$INSTALL_DIR/unins000.dat" "$DRIVE_C/second/"
  run_windows 'C:\second\unins000.exe' /VERYSILENT
  expect_eq "the second uninstallation's exit code" 0 "$STATUS"
  wait_until 20 test ! -e "$DRIVE_C/second/unins000.exe" || true
  expect_same_bytes "a second uninstallation leaves the first one's script alone" "$WORK/first-script.bat" "$FIRST_SCRIPT"
  rm -rf "$DRIVE_C/second"
else
  fail "no uninstaller's script waits in a private folder"
fi
release_lock
expect_uninstalled
wait_until 20 no_work_folders || true
touch "$DRIVE_C/stop-watching"
wait "$WATCHER_PID" || true
tr -d '\r' <"$WORK/watch-scripts.log" | sed 's/^/     watcher: /'
expect_eq "no script in the user's temporary folder" "" "$(grep 'user temp' "$WORK/watch-scripts.log")"
if grep -q 'script in private folder' "$WORK/watch-scripts.log"; then
  pass "the script waited in the uninstaller's private folder"
else
  fail "the watcher never saw the script"
fi
expect_no_file "no rewritten script ran" "$DRIVE_C/rewritten-script-ran.txt"
expect_no_work_folders
rm -f "$DRIVE_C/stop-watching"

finish
