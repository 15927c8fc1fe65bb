#!/bin/bash
# mksetup config and inspect: what Setup will read from a signed
# configuration, defaults included, and every way a configuration is refused.
source "$(dirname "$0")/common.bash"

cp "$SOURCE_DIR/tests/keys/test.key" "$SOURCE_DIR/tests/keys/test.pub" .
mksetup keygen other >/dev/null || fail "keygen"

# inspect_is NAME EXPECTED ARGS...: inspect's JSON, pretty-printed, equals the
# compact EXPECTED once line breaks and indentation are taken out.
inspect_is() {
    local name=$1 want=$2
    shift 2
    local got
    got=$(mksetup inspect "$@" 2>/dev/null | tr -d '\n' | sed -E 's/ {2,}//g; s/": /":/g')
    [ "$got" = "$want" ] || fail "$name: got $got"
}

defaults='{"prod":"","eula":"","ver":"","init":[],"post":[],"www":"","desk":true,"metric":true}'

cat >full.json <<'JSON'
{"prod": "Vexo", "eula": "Terms of use", "ver": "1.2.3", "init": ["setup.cmd", "reg.cmd"],
 "post": ["stop.cmd"], "www": "https://vexo.example/", "desk": false, "metric": false, "extra": 1}
JSON
echo '{}' >empty.json
cat >mistyped.json <<'JSON'
{"prod": 7, "eula": null, "ver": true, "init": "setup.cmd", "post": ["a", 1], "www": ["x"], "desk": "no", "metric": 0}
JSON
printf '{"prod": "Vex\\u00f6 \\u8a2d\\u5b9a"}' >unicode.json
echo '{"prod": "Vexo",' >broken.json
echo '["prod", "Vexo"]' >array.json
echo '"Vexo"' >string.json
echo '{"a\u0000b": 1}' >nul-key.json

#     case                        exit stdout command
check "full configuration"        0    -      config --key test.key full.json full.dat
check "empty object"              0    -      config --key test.key empty.json empty.dat
check "mistyped values"           0    -      config --key test.key mistyped.json mistyped.dat
check "non-ASCII text"            0    -      config --key test.key unicode.json unicode.dat
check "JSON that does not parse"  1    -      config --key test.key broken.json broken.dat
check "JSON array"                1    -      config --key test.key array.json array.dat
check "JSON string"               1    -      config --key test.key string.json string.dat
check "key that BSON cannot hold" 1    -      config --key test.key nul-key.json nul-key.dat
check "missing JSON file"         2    -      config --key test.key missing.json missing.dat
check "missing key file"          2    -      config --key missing.key full.json out1.dat
check "output is the JSON file"   2    -      config --key test.key full.json full.json

check "configuration context"     0    valid   verify --pub test.pub --context YKSYN519 full.dat
check "not the package context"   1    invalid verify --pub test.pub --context BDGXIIJA full.dat

inspect_is "full configuration" \
    '{"prod":"Vexo","eula":"Terms of use","ver":"1.2.3","init":["setup.cmd","reg.cmd"],"post":["stop.cmd"],"www":"https://vexo.example/","desk":false,"metric":false}' \
    --pub test.pub full.dat
inspect_is "empty object gives the defaults" "$defaults" --pub test.pub empty.dat
inspect_is "mistyped values give the defaults" "$defaults" --pub test.pub mistyped.dat
inspect_is "non-ASCII text is kept" \
    "$(printf '{"prod":"Vex\xc3\xb6 \xe8\xa8\xad\xe5\xae\x9a","eula":"","ver":"","init":[],"post":[],"www":"","desk":true,"metric":true}')" \
    unicode.dat

# Licences per language: a document of language tag to text, shown by inspect
# only when the configuration has one.
cat >licences.json <<'JSON'
{"prod": "Vexo", "eula": "General terms", "eulas": {"de": "Deutsche Bedingungen", "ja": "利用規約", "ar": 5}}
JSON
echo '{"prod": "Vexo", "eulas": "not a document"}' >licences-mistyped.json
check "licences per language"     0    -      config --key test.key licences.json licences.dat
check "licences not a document"   0    -      config --key test.key licences-mistyped.json licences-mistyped.dat
inspect_is "licences per language are shown" \
    "$(printf '{"prod":"Vexo","eula":"General terms","ver":"","init":[],"post":[],"www":"","desk":true,"metric":true,"eulas":{"de":"Deutsche Bedingungen","ja":"\xe5\x88\xa9\xe7\x94\xa8\xe8\xa6\x8f\xe7\xb4\x84"}}')" \
    --pub test.pub licences.dat
inspect_is "licences that are no document are not" \
    '{"prod":"Vexo","eula":"","ver":"","init":[],"post":[],"www":"","desk":true,"metric":true}' \
    --pub test.pub licences-mistyped.dat

# Signed payloads that are not one well-formed BSON document.
head -c -64 full.dat >full.bson
{ cat full.bson; printf '\0'; } >extra-byte.bson
printf 'not bson' >text.bson
: >empty.bson
for payload in extra-byte text empty; do
    mksetup sign --key test.key --context YKSYN519 $payload.bson $payload.dat || fail "sign $payload"
done
mksetup sign --key test.key --context BDGXIIJA full.bson package-context.dat || fail "sign package-context"
mksetup config --key other.key full.json other-key.dat || fail "config other-key"
flip_byte full.dat 20 tampered.dat
head -c 63 full.dat >short.dat
cp full.dat UPPER.DAT
touch package.pak notes.txt

#     case                               exit stdout          command
check "signed configuration"             0    '"prod": "Vexo"' inspect --pub test.pub full.dat
check "without a key, any signer"        0    '"prod": "Vexo"' inspect other-key.dat
check "upper-case extension"             0    '"prod": "Vexo"' inspect --pub test.pub UPPER.DAT
check "other signer"                     1    -                inspect --pub test.pub other-key.dat
check "payload byte changed"             1    -                inspect --pub test.pub tampered.dat
check "signed as a package"              1    -                inspect --pub test.pub package-context.dat
check "63-byte file"                     1    -                inspect short.dat
check "extra byte after the document"    1    '"desk": true'   inspect --pub test.pub extra-byte.dat
check "payload that is not BSON"         1    '"desk": true'   inspect --pub test.pub text.dat
check "empty payload"                    1    '"desk": true'   inspect --pub test.pub empty.dat
check "missing file"                     2    -                inspect missing.dat
check "malformed public key"             2    -                inspect --pub test.key full.dat
check "empty package: no signature"     1    -                inspect package.pak
check "unknown kind of file"             2    -                inspect notes.txt

inspect_is "extra byte: all defaults" "$defaults" --pub test.pub extra-byte.dat
inspect_is "empty payload: all defaults" "$defaults" --pub test.pub empty.dat
[ -z "$(mksetup inspect --pub test.pub tampered.dat 2>/dev/null)" ] || fail "a tampered file's content was shown"

finish
