#!/bin/bash
# Writes the small seed corpora of fuzz/bundle_reader.cpp (bundle payloads:
# packages made by mksetup with the signature stripped, and hand-made CBOR)
# and fuzz/entry_decoding.cpp (entry data in the .lzma layout).
# Usage: fuzz/make_bundle_corpora.sh path/to/mksetup
set -eu
mksetup=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bundles=$source_dir/fuzz/corpus/bundle_reader
entries=$source_dir/fuzz/corpus/entry_decoding
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$bundles" "$entries"
cd "$scratch"

mkdir -p app/bin app/empty
printf 'tool tool tool\n' >app/bin/tool.exe
printf 'read me\n' >app/readme.txt
: >app/empty.txt
pack() {  # NAME [OPTIONS]: the bundle payload of app
    local name=$1
    shift
    "$mksetup" pack --key "$source_dir/tests/keys/test.key" "$@" app "$name.pak"
    head -c -64 "$name.pak" >"$bundles/$name.cbor"
}
pack known-sizes
pack unknown-sizes --unknown-size

printf '\xa2\x65files\x80\x67version\x611' >"$bundles/empty.cbor"
printf '\xa2\x65files\x81\xa2\x61n\x6b../evil.txt\x61t\x61d\x67version\x611' >"$bundles/escaping-name.cbor"
printf '\xa2\x65files\x81\xa2\x61n\x61a\x61t\x61x\x67version\x611' >"$bundles/other-kind.cbor"
printf '\xa2\x65files\x81\xa3\x61n\x61a\x61t\x61f\x61d\x61x\x67version\x611' >"$bundles/text-data.cbor"
printf '\xa1\x65files\x80' >"$bundles/no-version.cbor"
printf '\xc0\xa2\x65files\x80\x67version\x611' >"$bundles/tagged.cbor"
printf '\xa2\x65files\x80\x67version\x81\x81\x81\x81\x80' >"$bundles/nested-version.cbor"
printf '\xa2\x65files\x9f\xa2\x61n\x61a\x61t\x61d\xff\x67version\x611' >"$bundles/indefinite-files.cbor"
printf '\xa3\x65files\x81\xa2\x61n\x61a\x61t\x61d\x65files\x80\x67version\x611' >"$bundles/files-twice.cbor"

text='entry entry entry data data data'
printf '%s' "$text" | xz --format=lzma -c >"$entries/unknown-size.lzma"
# The same stream with its size declared: the end marker stays.
{ head -c 5 "$entries/unknown-size.lzma"; printf '\x20\0\0\0\0\0\0\0'; tail -c +14 "$entries/unknown-size.lzma"; } \
    >"$entries/known-size.lzma"
head -c 12 "$entries/known-size.lzma" >"$entries/header-cut.lzma"
head -c 13 "$entries/known-size.lzma" >"$entries/header-only.lzma"
{ printf '\xe1'; tail -c +2 "$entries/unknown-size.lzma"; } >"$entries/properties-225.lzma"
head -c -4 "$entries/unknown-size.lzma" >"$entries/no-end-marker.lzma"
# {"files":[{"n":"a","t":"d"},{"d":<known-size.lzma>,"n":"a","t":"f"}],"version":"1"}: the file cannot
# be written over the folder.
{
    printf '\xa2\x65files\x82\xa2\x61n\x61a\x61t\x61d\xa3\x61d\x58'
    printf "\\x$(printf %02x "$(stat -c %s "$entries/known-size.lzma")")"
    cat "$entries/known-size.lzma"
    printf '\x61n\x61a\x61t\x61f\x67version\x611'
} >"$bundles/directory-then-file.cbor"
