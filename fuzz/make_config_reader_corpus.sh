#!/bin/bash
# Writes the small seed corpus of fuzz/config_reader.cpp: configuration
# payloads made by mksetup (signature stripped), plus broken variants.
# Usage: fuzz/make_config_reader_corpus.sh path/to/mksetup
set -eu
mksetup=$(realpath "$1")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
corpus=$source_dir/fuzz/corpus/config_reader
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$corpus"
cd "$scratch"

payload() {  # NAME JSON: the BSON payload mksetup makes of JSON
    printf '%s' "$2" >"$1.json"
    "$mksetup" config --key "$source_dir/tests/keys/test.key" "$1.json" "$1.dat"
    head -c -64 "$1.dat" >"$corpus/$1.bson"
}

payload full '{"prod":"Vexo","eula":"Terms","ver":"1.0","init":["a.cmd"],"post":["b.cmd"],"www":"https://vexo.example/","desk":false,"metric":true}'
payload empty-object '{}'
payload mistyped '{"prod":7,"desk":"no","init":"a.cmd","post":["a",1],"metric":null,"ver":1.5}'
payload nested '{"init":[["a"],{"b":[]}],"www":{"x":{"y":{"z":[]}}}}'
{ cat "$corpus/full.bson"; printf '\0'; } >"$corpus/extra-byte.bson"
head -c 20 "$corpus/full.bson" >"$corpus/truncated.bson"
printf '\x05\x00\x00\x00' >"$corpus/no-terminator.bson"
printf '\xff\xff\xff\x7f\x00' >"$corpus/huge-length.bson"
