#!/bin/bash
# mksetup pack, inspect and unpack: round trips, the progress reports, the
# listing, refused packages with Setup's own texts, and usage errors; no input
# is ever changed.
source "$(dirname "$0")/common.bash"

mksetup keygen publisher >/dev/null && mksetup keygen other >/dev/null || { echo "keygen failed"; exit 1; }

mkdir -p app/bin app/docs/empty "app/Ünïcödé ✓"
printf 'read me\n' >app/readme.txt
: >app/empty.txt
head -c 300000 "$MKSETUP" >app/bin/tool.exe
printf 'naïve\n' >"app/Ünïcödé ✓/naïve.txt"
for i in 1 2 3; do printf 'page %s\n' "$i" >"app/docs/page$i.txt"; done

#     case                              exit stdout  command
check "pack a folder"                   0    -       pack --key publisher.key --version 2.5 app app.pak
check "pack with unknown sizes"         0    -       pack --key publisher.key --unknown-size app unknown.pak
check "unpack a package"                0    -       unpack --pub publisher.pub app.pak out-known
check "unpack unknown sizes"            0    -       unpack --pub publisher.pub unknown.pak out-unknown
check "unpack without a key"            0    -       unpack app.pak out-unchecked
for out in out-known out-unknown out-unchecked; do
    diff -r app "$out" >/dev/null || fail "$out differs from the packed folder"
done
cmp -s app.pak unknown.pak && fail "--unknown-size wrote the same package"

# The package is the payload and 64 signature bytes; the payload is the
# bundle, which names its version.
head -c $(($(file_size app.pak) - 64)) app.pak >app.payload
grep -q '2\.5' app.payload || fail "the bundle does not carry its version"

expected_listing=$(printf '%s\n' \
    'd	-	bin' 'd	-	docs' 'd	-	docs/empty' 'd	-	Ünïcödé ✓' \
    'f	300000	bin/tool.exe' 'f	7	docs/page1.txt' 'f	7	docs/page2.txt' 'f	7	docs/page3.txt' \
    'f	0	empty.txt' 'f	8	readme.txt' 'f	7	Ünïcödé ✓/naïve.txt')
check "inspect a package"               0    -       inspect --pub publisher.pub app.pak
[ "$(cat "$scratch/logs/out")" = "$expected_listing" ] || fail "listing: $(cat "$scratch/logs/out")"
check "inspect unknown sizes"           0    -       inspect unknown.pak
[ "$(cat "$scratch/logs/out")" = "$expected_listing" ] || fail "listing of unknown sizes: $(cat "$scratch/logs/out")"

mkdir small
printf 'A' >small/a.txt
printf 'B' >small/b.txt
mkdir small/sub
check "pack a small folder"             0    -       pack --key publisher.key small small.pak
check "unpack with progress"            0    -       unpack --progress small.pak out-small
expected_progress=$(printf '%s\n' \
    '0.0000	Reading bundle file...' '0.0500	Parsing bundle...' '0.1000	Creating extraction directory...' \
    '0.1000	Creating directory: sub' '0.4000	Extracting: a.txt' '0.7000	Extracting: b.txt' '1.0000	Complete')
[ "$(cat "$scratch/logs/out")" = "$expected_progress" ] || fail "progress: $(cat "$scratch/logs/out")"
check "unpack into an existing folder"  0    -       unpack small.pak out-small
[ "$(cat out-small/a.txt)" = A ] || fail "a.txt was not extracted"

# Refused packages: nothing is extracted from a package whose signature
# fails, and Setup's own text explains every failed extraction.
flip_byte app.pak 100 tampered.pak
flip_byte app.pak 0 broken-bundle.pak  # a map of three items: the bundle ends too soon
head -c 63 app.pak >short.pak
sign_bundle() {  # OUT.pak, the bundle bytes as printf escapes
    printf "$2" >"$1.payload" && mksetup sign --key publisher.key --context BDGXIIJA "$1.payload" "$1" >/dev/null
}
# {"files":[{"n":"a.txt","t":"f","d":<13-byte header, known size 5, no stream>}],"version":"1"}
sign_bundle cut-entry.pak '\xa2\x65files\x81\xa3\x61n\x65a.txt\x61t\x61f\x61d\x4d\x5d\x00\x00\x01\x00\x05\x00\x00\x00\x00\x00\x00\x00\x67version\x611'
# {"files":[{"n":"../evil.txt","t":"d"}],"version":"1"}
sign_bundle escaping.pak '\xa2\x65files\x81\xa2\x61n\x6b../evil.txt\x61t\x61d\x67version\x611'
# {"files":[],"version":"1"} and a tag in front of it
sign_bundle tagged.pak '\xc0\xa2\x65files\x80\x67version\x611'
# {"files":[]}
sign_bundle no-version.pak '\xa1\x65files\x80'
# {"files":[{"n":"a","t":"d"}],"x":1}: what the map lacks shows only after the entries
sign_bundle entries-no-version.pak '\xa2\x65files\x81\xa2\x61n\x61a\x61t\x61d\x61x\x01'
mkdir blocked
printf 'not a folder' >blocked/out

#     case                              exit stdout  command
check "tampered package"                1    -       unpack --pub publisher.pub tampered.pak out-tampered
check "other key"                       1    -       unpack --pub other.pub app.pak out-other
check "inspect a tampered package"      1    -       inspect --pub publisher.pub tampered.pak
check "package shorter than a signature" 1   -       unpack short.pak out-short
# The bundle is read through before anything is created: an error in its
# bytes or its layout, even one after the entries, creates nothing.
check "bundle that is not CBOR"         1    -       unpack broken-bundle.pak out-broken
grep -q 'parse_error' "$scratch/logs/err" || fail "broken bundle: $(cat "$scratch/logs/err")"
check "inspect a broken bundle"         1    -       inspect broken-bundle.pak
check "entry cut after its header"      1    -       unpack --pub publisher.pub cut-entry.pak out-cut
grep -qxF 'mksetup: Failed to extract file a.txt: Decompression failed for file: a.txt (Status code: 6)' \
    "$scratch/logs/err" || fail "cut entry: $(cat "$scratch/logs/err")"
check "inspect an entry cut short"      1    -       inspect cut-entry.pak
grep -qxF 'mksetup: Failed to extract file a.txt: Decompression failed for file: a.txt (Status code: 6)' \
    "$scratch/logs/err" || fail "inspect of a cut entry: $(cat "$scratch/logs/err")"
check "name outside the destination"    1    -       unpack escaping.pak out-escaping
grep -qxF 'mksetup: Invalid entry name in bundle: ../evil.txt' "$scratch/logs/err" \
    || fail "escaping name: $(cat "$scratch/logs/err")"
[ -e evil.txt ] && fail "an entry was written outside the destination"
check "tagged bundle"                   1    -       unpack tagged.pak out-tagged
check "bundle without a version"        1    -       unpack no-version.pak out-no-version
grep -qxF 'mksetup: Invalid bundle file format' "$scratch/logs/err" || fail "no version: $(cat "$scratch/logs/err")"
check "entries, then no version"        1    -       unpack entries-no-version.pak out-entries-no-version
grep -qxF 'mksetup: Invalid bundle file format' "$scratch/logs/err" \
    || fail "entries, then no version: $(cat "$scratch/logs/err")"
check "destination under a file"        1    -       unpack small.pak blocked/out/sub
for out in out-tampered out-other out-short out-broken out-tagged out-no-version out-entries-no-version; do
    [ -e "$out" ] && fail "$out was created for a refused package"
done

ln -s /dev/null app-with-device
mkdir device-folder && ln -s /dev/null device-folder/null
#     case                              exit stdout  command
check "folder missing"                  2    -       pack --key publisher.key no-such-folder x1.pak
check "folder is a file"                2    -       pack --key publisher.key app.pak x2.pak
check "folder holds a device"           2    -       pack --key publisher.key device-folder x3.pak
check "package inside the folder"       2    -       pack --key publisher.key app app/inside.pak
check "output is the key"               2    -       pack --key publisher.key app publisher.key
check "public key as secret key"        2    -       pack --key publisher.pub app x4.pak
check "pack without a key"              2    -       pack app x5.pak
check "pack without an output"          2    -       pack --key publisher.key app
check "unpack a missing package"        2    -       unpack missing.pak out-missing
check "unpack a folder"                 2    -       unpack app out-folder
check "unpack without a folder"         2    -       unpack app.pak
check "unknown option"                  2    -       unpack --fast app.pak out-fast
check "inspect without a kind"          2    -       inspect app.payload
check "pack help"                       0    Usage   pack --help

finish
