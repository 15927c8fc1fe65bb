#!/bin/bash
# mksetup.exe under Wine: a publisher on Windows names files in any script;
# only the wide command line carries such names intact.
MKSETUP=$WINDOWS_BUILD_DIR/mksetup.exe
MKSETUP_RUNNER=wine
source "$SOURCE_DIR/tests/cli/common.bash"

printf '{"prod": "Vexo \\u00e9", "desk": false}' >'конфиг.json'

#     case                        exit stdout            command
check "keygen"                    0    -                 keygen ключ
check "config"                    0    -                 config --key ключ.key конфиг.json 設定.dat
check "inspect"                   0    '"prod": "Vexo é"' inspect --pub ключ.pub 設定.dat
check "verify"                    0    valid             verify --pub ключ.pub --context YKSYN519 設定.dat
check "verify as a package"       1    invalid           verify --pub ключ.pub --context BDGXIIJA 設定.dat
check "missing file"              2    -                 inspect 無い.dat

finish
