#!/bin/bash
# mksetup.exe pack, inspect and unpack under Wine: names outside ASCII on
# both sides, the same tree out as in, and a read-only file left alone.
MKSETUP=$WINDOWS_BUILD_DIR/mksetup.exe
MKSETUP_RUNNER=wine
source "$SOURCE_DIR/tests/cli/common.bash"

mkdir -p 'Прога/bin' 'Прога/空のフォルダ'
printf 'naïve\n' >'Прога/bin/naïve ✓.txt'
printf 'read me\n' >'Прога/readme.txt'

#     case                        exit stdout                   command
check "keygen"                    0    -                        keygen ключ
check "pack"                      0    -                        pack --key ключ.key Прога пакет.pak
check "inspect"                   0    'f	7	bin/naïve ✓.txt'  inspect --pub ключ.pub пакет.pak
check "unpack"                    0    '1.0000	Complete'        unpack --pub ключ.pub --progress пакет.pak выход
diff -r 'Прога' 'выход' >/dev/null || fail "the unpacked tree differs from the packed one"
# Compressed on two threads under Wine, one natively: the same bundle (only
# the signature, which is randomised, differs).
check "pack on two jobs"          0    -                        pack --jobs 2 --key ключ.key Прога пакет2.pak
"$NATIVE_BUILD_DIR/mksetup" pack --jobs 1 --key ключ.key Прога native.pak 2>"$scratch/logs/err" \
    || fail "the native pack failed: $(cat "$scratch/logs/err")"
cmp -s <(head -c -64 пакет2.pak) <(head -c -64 native.pak) || fail "mksetup.exe and mksetup wrote different bundles"

# The first file of the package, so that the failure leaves no other file.
mkdir -p locked/bin
printf 'installed\n' >'locked/bin/naïve ✓.txt'
chmod a-w 'locked/bin/naïve ✓.txt'  # Wine shows a file without write bits as read-only
check "read-only target"          1    -                        unpack пакет.pak locked
grep -qF '(Error code: 102)' "$scratch/logs/err" || fail "read-only target: $(cat "$scratch/logs/err")"
[ "$(cat 'locked/bin/naïve ✓.txt')" = installed ] || fail "the read-only file was changed"

finish
