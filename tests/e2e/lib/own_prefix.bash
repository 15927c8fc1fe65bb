# Sourced before flows.bash by a script that runs every Setup in a copy of
# the harness's prefix, whose own wineserver starts with its first Wine
# program. Such a script says so in a line "# Own prefix: ..." and runs
# beside the others. end_own_prefix (the script's exit trap calls it) stops
# what runs in the copy and removes it: a program left running there could
# otherwise hold the test's output open.
OWN_PREFIX_DIR=$(mktemp -d "${TMPDIR:-/tmp}/e2e-prefix.XXXXXX")
cp -a "$WINEPREFIX" "$OWN_PREFIX_DIR/prefix"
export WINEPREFIX=$OWN_PREFIX_DIR/prefix

end_own_prefix() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$OWN_PREFIX_DIR"
}
