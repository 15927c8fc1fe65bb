#!/bin/bash
# mksetup keygen, sign and verify: round trips, tampered files, wrong keys and
# contexts, malformed keys and arguments; no input is ever changed.
source "$(dirname "$0")/common.bash"

check "keygen writes a key pair" 0 publisher.key keygen publisher
[ "$(stat -c %a publisher.key)" = 600 ] || fail "publisher.key is not mode 0600"
grep -Eqx '[0-9a-f]{128}' publisher.key && [ "$(file_size publisher.key)" = 129 ] || fail "publisher.key format"
grep -Eqx '[0-9a-f]{64}' publisher.pub && [ "$(file_size publisher.pub)" = 65 ] || fail "publisher.pub format"
[ "$(tail -c 65 publisher.key)" = "$(cat publisher.pub)" ] || fail "the secret key does not end with its public half"
check "keygen keeps an existing pair" 2 - keygen publisher
check "keygen into a missing folder" 2 - keygen no/such/folder/k

cp "$SOURCE_DIR/tests/keys/test.key" "$SOURCE_DIR/tests/keys/test.pub" .
printf 'payload' >payload.bin
: >empty.bin
head -c 20000 /dev/zero | tr '\0' 'x' >big.bin  # several 8192-byte chunks
head -c 63 big.bin >short63.signed

check "sign a payload" 0 - sign --key publisher.key --context TESTCTX1 payload.bin payload.signed
check "sign an empty payload" 0 - sign --key publisher.key --context TESTCTX1 empty.bin empty.signed
check "sign a multi-chunk payload" 0 - sign --key publisher.key --context TESTCTX1 big.bin big.signed
check "sign with the test key" 0 - sign --key test.key --context TESTCTX1 payload.bin test.signed
[ "$(file_size payload.signed)" = $(($(file_size payload.bin) + 64)) ] || fail "signed size is not payload + 64"
cmp -s -n "$(file_size payload.bin)" payload.bin payload.signed || fail "signed file does not start with its payload"
[ "$(file_size empty.signed)" = 64 ] || fail "an empty payload signs to 64 bytes"

flip_byte payload.signed 0 first-byte.signed
flip_byte big.signed 19999 last-payload-byte.signed
flip_byte payload.signed 30 signature-byte.signed
{ cat payload.signed; printf 'x'; } >appended.signed

#     case                              exit stdout   command
check "signed payload"                  0    valid    verify --pub publisher.pub --context TESTCTX1 payload.signed
check "empty payload"                   0    valid    verify --pub publisher.pub --context TESTCTX1 empty.signed
check "multi-chunk payload"             0    valid    verify --pub publisher.pub --context TESTCTX1 big.signed
check "test key pair"                   0    valid    verify --pub test.pub --context TESTCTX1 test.signed
check "first payload byte changed"      1    invalid  verify --pub publisher.pub --context TESTCTX1 first-byte.signed
check "last payload byte changed"       1    invalid  verify --pub publisher.pub --context TESTCTX1 last-payload-byte.signed
check "signature byte changed"          1    invalid  verify --pub publisher.pub --context TESTCTX1 signature-byte.signed
check "one byte appended"               1    invalid  verify --pub publisher.pub --context TESTCTX1 appended.signed
check "63-byte file"                    1    invalid  verify --pub publisher.pub --context TESTCTX1 short63.signed
check "other context"                   1    invalid  verify --pub publisher.pub --context TESTCTX2 payload.signed
check "other key"                       1    invalid  verify --pub test.pub --context TESTCTX1 payload.signed

mkdir folder
printf '%s\n' "$(head -c 127 publisher.key)g" >bad-digit.key
printf '%s\n' "$(head -c 126 publisher.key)" >short.key
{ head -c 64 publisher.key; cat test.pub; } >mismatched.key
printf '%s\n' "$(head -c 63 publisher.pub)z" >bad-digit.pub
printf '%s' "$(cat publisher.pub)" >no-newline.pub

#     case                              exit stdout   command
check "context of 7 bytes"              2    -        sign --key publisher.key --context SEVEN77 payload.bin out1
check "context of 9 bytes"              2    -        verify --pub publisher.pub --context NINEBYTES payload.signed
check "missing input"                   2    -        sign --key publisher.key --context TESTCTX1 missing.bin out2
check "input is a folder"               2    -        sign --key publisher.key --context TESTCTX1 folder out3
check "missing signed file"             2    -        verify --pub publisher.pub --context TESTCTX1 missing.signed
check "missing secret key"              2    -        sign --key missing.key --context TESTCTX1 payload.bin out4
check "missing public key"              2    -        verify --pub missing.pub --context TESTCTX1 payload.signed
check "public key as secret key"        2    -        sign --key publisher.pub --context TESTCTX1 payload.bin out5
check "secret key as public key"        2    -        verify --pub publisher.key --context TESTCTX1 payload.signed
check "secret key with a non-hex digit" 2    -        sign --key bad-digit.key --context TESTCTX1 payload.bin out6
check "secret key too short"            2    -        sign --key short.key --context TESTCTX1 payload.bin out7
check "secret key halves mismatched"    2    -        sign --key mismatched.key --context TESTCTX1 payload.bin out8
check "public key with a non-hex digit" 2    -        verify --pub bad-digit.pub --context TESTCTX1 payload.signed
check "public key without newline"      0    valid    verify --pub no-newline.pub --context TESTCTX1 payload.signed
check "output is the input"             2    -        sign --key publisher.key --context TESTCTX1 payload.bin payload.bin
check "output is the key"               2    -        sign --key publisher.key --context TESTCTX1 payload.bin publisher.key
check "output folder missing"           2    -        sign --key publisher.key --context TESTCTX1 payload.bin no/out9
check "operand missing"                 2    -        sign --key publisher.key payload.bin out10
check "no command"                      2    -
check "unknown command"                 2    -        frobnicate
check "help"                            0    Usage    --help

finish
