#!/bin/bash
# mksetup pack stopped half-way: Ctrl-C or a termination request leaves
# neither the package nor its temporary file and scratch folder; a pack
# killed outright leaves no package, and the next pack of the same output
# replaces the temporary file and scratch folder it left. An older package of the same name survives every one whole.
source "$(dirname "$0")/common.bash"

mksetup keygen publisher >/dev/null || { echo "keygen failed"; exit 1; }
# Random bytes, which LZMA cannot shrink and takes its time over: seconds of
# work with one job on any machine, and the signal arrives during it.
mkdir -p slow/sub small
for i in 1 2; do head -c $((8 << 20)) /dev/urandom >"slow/sub/part$i.bin"; done
printf 'small\n' >small/a.txt
check "an older package"                0    -       pack --key publisher.key small app.pak
cp app.pak older.pak

# interrupt_pack SIGNAL: starts a slow pack, waits until it is writing, sends
# SIGNAL and waits for the pack to end (each at most 30 s); sets pack_exit.
interrupt_pack() {
    local signal=$1 pid i
    # Job control on: a background job of a script would ignore SIGINT.
    set -m
    "$MKSETUP" pack --jobs 1 --key publisher.key slow app.pak >"$scratch/logs/out" 2>"$scratch/logs/err" &
    pid=$!
    set +m
    for ((i = 0; i < 300; i++)); do [ -e .app.pak.partial ] && break; sleep 0.1; done
    [ -e .app.pak.partial ] || fail "$signal: the pack began no package in 30 s"
    sleep 0.5
    kill -s "$signal" "$pid"
    for ((i = 0; i < 300; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$signal: the pack still ran 30 s after the signal"
        kill -KILL "$pid"
    fi
    wait "$pid"
    pack_exit=$?
}

for signal in INT TERM; do
    interrupt_pack "$signal"
    [ "$pack_exit" = 2 ] || fail "$signal: exit $pack_exit, expected 2"
    grep -qxF 'mksetup: interrupted: app.pak was not written' "$scratch/logs/err" \
        || fail "$signal: stderr: $(cat "$scratch/logs/err")"
    [ -e .app.pak.partial ] && fail "$signal: the temporary file was left behind"
    [ -e .app.pak.scratch ] && fail "$signal: the scratch folder was left behind"
    cmp -s app.pak older.pak || fail "$signal: the older package was changed"
done

interrupt_pack KILL
[ "$pack_exit" = 137 ] || fail "KILL: exit $pack_exit, expected 137"
cmp -s app.pak older.pak || fail "KILL: the older package was changed"
[ -e .app.pak.partial ] || fail "KILL: no temporary file was left for the next pack to meet"
# What the killed pack left is replaced by the next pack of the same output,
# large entries it kept aside included.
mkdir -p .app.pak.scratch && printf 'left over\n' >.app.pak.scratch/entry0
printf 'newer\n' >small/b.txt
"$MKSETUP" pack --key publisher.key small app.pak >"$scratch/logs/out" 2>"$scratch/logs/err" \
    || fail "the pack after a killed one failed: $(cat "$scratch/logs/err")"
[ -e .app.pak.partial ] && fail "the killed pack's temporary file is still there"
[ -e .app.pak.scratch ] && fail "the killed pack's scratch folder is still there"
check "the new package unpacks"         0    -       unpack --pub publisher.pub app.pak out
diff -r small out >/dev/null || fail "the new package does not hold the folder"

finish
