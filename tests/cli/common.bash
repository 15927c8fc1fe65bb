# Shared by the mksetup scripts: a scratch directory and `check`, which runs
# one case of a table. Sourced, not run (ctest runs only *.sh).
# MKSETUP names the program; MKSETUP_RUNNER, when set, runs it (wine).
set -u

: "${MKSETUP:?MKSETUP must name the mksetup executable}"
: "${SOURCE_DIR:?SOURCE_DIR must name the source tree}"
[ -f "$MKSETUP" ] || { echo "no mksetup at $MKSETUP"; exit 2; }

mksetup() {
    ${MKSETUP_RUNNER:-} "$MKSETUP" "$@"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/work" "$scratch/logs"
cd "$scratch/work" || exit 2
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A part that cannot run on this machine, left out: `finish` says so, and
# the script ends with ctest's skip code (77) unless a case failed.
skipped=()
skip_part() {  # WHAT AND WHY
    echo "SKIPPED: $*"
    skipped+=("$*")
}

snapshot() {  # [FOLDER left out]
    find . -type f ! -path "./${1:-/}/*" -print0 | sort -z | xargs -0 -r sha256sum
}

# [LEAVES=FOLDER] check NAME EXIT STDOUT ARGS...
# Runs `mksetup ARGS` and expects exit code EXIT and STDOUT somewhere in its
# output ("-": anything). Whatever the outcome, no file that existed before
# may change; a failing command must also create nothing (but in FOLDER, if
# LEAVES names one) and say why in one line on stderr.
check() {
    local name=$1 want_exit=$2 want_out=$3
    shift 3
    local before after got_exit
    before=$(snapshot)
    mksetup "$@" >"$scratch/logs/out" 2>"$scratch/logs/err"
    got_exit=$?
    after=$(snapshot "${LEAVES:-}")

    [ "$got_exit" = "$want_exit" ] || fail "$name: exit $got_exit, expected $want_exit ($(head -c 300 "$scratch/logs/err"))"
    if [ "$want_out" != - ] && ! grep -qF -- "$want_out" "$scratch/logs/out"; then
        fail "$name: stdout lacks '$want_out': $(head -c 300 "$scratch/logs/out")"
    fi
    if [ -n "$before" ] && [ "$(comm -23 <(sort <<<"$before") <(sort <<<"$after"))" != "" ]; then
        fail "$name: an existing file was changed or removed"
    fi
    if [ "$got_exit" != 0 ]; then
        [ "$before" = "$after" ] || fail "$name: a failing command left files behind"
        [ "$(wc -l <"$scratch/logs/err")" = 1 ] && grep -q '^mksetup: ' "$scratch/logs/err" \
            || fail "$name: stderr is not one 'mksetup: ...' line: $(cat "$scratch/logs/err")"
    fi
}

# Byte surgery for tampered fixtures.
flip_byte() {  # FILE OFFSET OUT
    cp "$1" "$3"
    local old
    old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf "$(printf '\\%03o' $((old ^ 1)))" | dd of="$3" bs=1 seek="$2" conv=notrunc status=none
}

file_size() {
    stat -c %s "$1"
}

finish() {
    if [ "$failures" != 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    if [ "${#skipped[@]}" != 0 ]; then
        echo "all cases run passed; skipped:"
        printf '  %s\n' "${skipped[@]}"
        exit 77
    fi
    echo "all cases passed"
}
