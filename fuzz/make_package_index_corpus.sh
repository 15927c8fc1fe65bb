#!/bin/bash
# Writes the seed corpus of fuzz/package_index.cpp: index payloads written by
# mksetup pack (signature stripped) and a few hand-made CBOR items.
# Usage: fuzz/make_package_index_corpus.sh path/to/mksetup
set -eu
mksetup=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus=$source_dir/fuzz/corpus/package_index
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$corpus"
cd "$scratch"

mkdir -p app/bin app/empty
printf 'tool tool tool\n' >app/bin/tool.exe
printf 'read me\n' >app/readme.txt
: >app/empty.txt
"$mksetup" pack --key "$source_dir/tests/keys/test.key" app app.pak
head -c -64 app.idx >"$corpus/packed.cbor"
"$mksetup" pack --key "$source_dir/tests/keys/test.key" --unknown-size app unknown.pak
head -c -64 unknown.idx >"$corpus/unknown-sizes.cbor"

# {"v":1,"len":64,"sig":h'00…',"files":[]}
{ printf '\xa4\x61v\x01\x63len\x18\x40\x63sig\x58\x40'; head -c 64 /dev/zero; printf '\x65files\x80'; } \
    >"$corpus/empty.cbor"
# The same with format 2.
{ printf '\xa4\x61v\x02\x63len\x18\x40\x63sig\x58\x40'; head -c 64 /dev/zero; printf '\x65files\x80'; } \
    >"$corpus/another-format.cbor"
printf '\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x80' >"$corpus/nested.cbor"
