#!/bin/bash
# make release's checks: every setting is checked before anything is built,
# and a refusal says why in one line. DRY_RUN=1 stops after the checks, so no
# case here builds anything.
source "$(dirname "$0")/common.bash"

release=$SOURCE_DIR/scripts/release
mksetup keygen fresh >/dev/null || fail "keygen failed"
printf '%s\n' "$(head -c 63 fresh.pub)" >short.pub
cp "$SOURCE_DIR/tests/keys/test.pub" test.pub
# Two unrelated code-signing pairs, to cross them.
for name in one two; do
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "/CN=$name" \
        -keyout "$name.key" -out "$name.pem" 2>/dev/null || fail "openssl could not make a certificate"
done
export RELEASE_ROOT=$scratch/release-root

# release_case NAME EXIT MESSAGE SETTING=VALUE...: runs the release script with
# exactly these settings and expects EXIT and MESSAGE in its one-line answer.
release_case() {
    local name=$1 want_exit=$2 want_text=$3
    shift 3
    local got_exit=0
    env -u PRODUCT -u HOST -u PUBLIC_KEY -u COMPANY -u COPYRIGHT -u SIGN_CERT -u SIGN_KEY -u TIMESTAMP_URL \
        -u ALLOW_TEST_KEY -u SCOPE DRY_RUN=1 "$@" "$release" >"$scratch/logs/out" 2>"$scratch/logs/err" || got_exit=$?
    [ "$got_exit" = "$want_exit" ] || fail "$name: exit $got_exit, expected $want_exit: $(cat "$scratch/logs/err")"
    local answer=$scratch/logs/out
    [ "$want_exit" = 0 ] || answer=$scratch/logs/err
    grep -qF -- "$want_text" "$answer" || fail "$name: no '$want_text' in: $(cat "$answer")"
    if [ "$want_exit" != 0 ]; then
        [ "$(wc -l <"$scratch/logs/err")" = 1 ] || fail "$name: the refusal is not one line: $(cat "$scratch/logs/err")"
    fi
    [ ! -e "$RELEASE_ROOT" ] || fail "$name: the checks created $RELEASE_ROOT"
}

trim() { sed 's/[[:space:]]*$//' <<<"$1"; }

while IFS='|' read -r name want_exit want_text settings; do
    [ -n "$name" ] || continue
    eval "extra=($settings)"
    release_case "$(trim "$name")" "$want_exit" "$(trim "$want_text")" "${extra[@]}"
done <<'TABLE'
no product           |2|PRODUCT is missing         |HOST=setup.acme.example PUBLIC_KEY=fresh.pub
product with a space |2|PRODUCT 'Acme Tools' is not usable|PRODUCT='Acme Tools' HOST=h.example PUBLIC_KEY=fresh.pub
product climbing out |2|PRODUCT '../Acme' is not usable|PRODUCT=../Acme HOST=h.example PUBLIC_KEY=fresh.pub
product ending in dot|2|PRODUCT 'Acme.' is not usable|PRODUCT=Acme. HOST=h.example PUBLIC_KEY=fresh.pub
no host              |2|HOST is missing            |PRODUCT=Acme PUBLIC_KEY=fresh.pub
host with a scheme   |2|is not a host name         |PRODUCT=Acme HOST=https://setup.acme.example PUBLIC_KEY=fresh.pub
host with a path     |2|is not a host name         |PRODUCT=Acme HOST=setup.acme.example/installers PUBLIC_KEY=fresh.pub
host with underscore |2|is not a host name         |PRODUCT=Acme HOST=setup_acme.example PUBLIC_KEY=fresh.pub
host with a hyphen end|2|is not a host name        |PRODUCT=Acme HOST=setup-.acme.example PUBLIC_KEY=fresh.pub
port out of range    |2|has no valid port          |PRODUCT=Acme HOST=setup.acme.example:70000 PUBLIC_KEY=fresh.pub
empty port           |2|has no valid port          |PRODUCT=Acme HOST=setup.acme.example: PUBLIC_KEY=fresh.pub
no key               |2|PUBLIC_KEY is missing      |PRODUCT=Acme HOST=setup.acme.example
missing key file     |2|cannot read the public key file nowhere.pub|PRODUCT=Acme HOST=h.example PUBLIC_KEY=nowhere.pub
secret key given     |2|holds a secret key         |PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.key
short key            |2|is not a public key file   |PRODUCT=Acme HOST=h.example PUBLIC_KEY=short.pub
test key             |2|is the TEST key            |PRODUCT=Acme HOST=h.example PUBLIC_KEY=test.pub
company with a quote |2|COMPANY must not contain quotes|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub 'COMPANY=Acme "Best" Ltd'
certificate alone    |2|SIGN_CERT and SIGN_KEY go together|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SIGN_CERT=one.pem
key of another cert  |2|is not the key of the certificate|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SIGN_CERT=one.pem SIGN_KEY=two.key
key as certificate   |2|is not a PEM certificate   |PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SIGN_CERT=one.key SIGN_KEY=one.key
timestamp unsigned   |2|TIMESTAMP_URL needs SIGN_CERT|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub TIMESTAMP_URL=http://ts.example
bad timestamp address|2|is not an http(s) address  |PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SIGN_CERT=one.pem SIGN_KEY=one.key TIMESTAMP_URL=ts.example
scope of a group     |2|SCOPE 'group' is not a scope|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SCOPE=group
scope in capitals    |2|SCOPE 'User' is not a scope|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SCOPE=User
a fresh key          |0|would build setup.exe for Acme (server https://setup.acme.example/installers/) installing for every user of the machine|PRODUCT=Acme HOST=setup.acme.example PUBLIC_KEY=fresh.pub
for the machine      |0|installing for every user of the machine|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SCOPE=machine
for the user         |0|installing for the user who runs it|PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SCOPE=user
host with a port     |0|server https://setup.acme.example:8443/installers/|PRODUCT=Acme HOST=setup.acme.example:8443 PUBLIC_KEY=fresh.pub
test key allowed     |0|the settings are usable    |PRODUCT=Acme HOST=h.example PUBLIC_KEY=test.pub ALLOW_TEST_KEY=1
signed, timestamped  |0|the settings are usable    |PRODUCT=Acme HOST=h.example PUBLIC_KEY=fresh.pub SIGN_CERT=one.pem SIGN_KEY=one.key TIMESTAMP_URL=http://ts.example
TABLE

finish
