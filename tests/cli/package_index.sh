#!/bin/bash
# The index mksetup pack writes beside a package: where it goes, what inspect
# shows of it, and verify's checks of its signature and of the package it was
# made for.
source "$(dirname "$0")/common.bash"

mksetup keygen publisher >/dev/null && mksetup keygen other >/dev/null || { echo "keygen failed"; exit 1; }

mkdir -p app/bin app/docs
printf 'read me\n' >app/readme.txt
: >app/empty.txt
head -c 300000 "$MKSETUP" >app/bin/tool.exe
printf 'page\n' >app/docs/page.txt

#     case                              exit stdout  command
check "pack writes NAME.idx"            0    -       pack --key publisher.key --version 1.0 app app.pak
check "upper-case extension"            0    -       pack --key publisher.key app UPPER.PAK
check "no .pak extension"               0    -       pack --key publisher.key app package.bin
for file in app.idx UPPER.idx package.bin.idx; do [ -f "$file" ] || fail "$file was not written"; done
[ -e package.idx ] && fail "the index of package.bin replaced a file named package.idx"
check "index named like the key"        2    -       pack --key app.idx app app.pak

check "inspect the index"               0    -       inspect --pub publisher.pub app.idx
cp "$scratch/logs/out" index.txt
read -r first length signature _ <index.txt
[ "$first" = package ] && [ "$length" = "$(file_size app.pak)" ] || fail "first line: $(head -1 index.txt)"
[ "$signature" = "$(tail -c 64 app.pak | od -An -tx1 -v | tr -d ' \n')" ] || fail "the index names another signature"
# The same entries, kinds and sizes as the package's own listing.
check "inspect the package"             0    -       inspect app.pak
diff <(tail -n +2 index.txt | cut -f1,2,7) "$scratch/logs/out" >/dev/null \
    || fail "index and package list different entries: $(cat index.txt)"
# Each file's place in the package holds its entry data: an .lzma header that
# declares the file's size.
while IFS=$'\t' read -r kind size offset data_length digest data_digest name; do
    [ "$kind" = f ] || continue
    declared=$(tail -c +$((offset + 6)) app.pak | head -c 8 | od -An -tu8 | tr -d ' ')
    [ "$declared" = "$size" ] || fail "$name: the data at $offset declares $declared bytes, not $size"
    [ $((offset + data_length)) -le $(($(file_size app.pak) - 64)) ] || fail "$name: data past the payload"
    [ ${#digest} = 64 ] && [ ${#data_digest} = 64 ] || fail "$name: digests of the wrong size"
done < <(tail -n +2 index.txt)

# Verify chooses the context by the file's kind; the index's context is its own.
mksetup pack --key publisher.key --version 1.1 app newer.pak >/dev/null || fail "pack newer"
cp app.idx stale.idx && cp newer.pak stale.pak
cp app.idx lone.idx
flip_byte app.idx 20 tampered.idx
printf 'not an index' >junk.payload
mksetup sign --key publisher.key --context PAKINDEX junk.payload junk.idx >/dev/null || fail "sign junk"
mksetup sign --key publisher.key --context BDGXIIJA junk.payload package-context.idx >/dev/null || fail "sign"

#     case                              exit stdout  command
check "verify the index"                0    valid   verify --pub publisher.pub app.idx
check "verify with its context"         0    valid   verify --pub publisher.pub --context PAKINDEX app.idx
check "verify a package by its kind"    0    valid   verify --pub publisher.pub app.pak
check "an index is not a package"       1    invalid verify --pub publisher.pub --context BDGXIIJA app.idx
check "a package is not an index"       1    invalid verify --pub publisher.pub --context PAKINDEX app.pak
check "signed with the package context" 1    invalid verify --pub publisher.pub package-context.idx
check "another key"                     1    invalid verify --pub other.pub app.idx
check "a tampered index"                1    invalid verify --pub publisher.pub tampered.idx
check "made for another package"        1    invalid verify --pub publisher.pub stale.idx
grep -q 'another package' "$scratch/logs/err" || fail "stale index: $(cat "$scratch/logs/err")"
check "no package beside it"            0    valid   verify --pub publisher.pub lone.idx
cp app.pak junk.pak
check "not an index, beside a package"  1    invalid verify --pub publisher.pub --context PAKINDEX junk.idx
grep -q 'Invalid package index' "$scratch/logs/err" || fail "junk index beside a package: $(cat "$scratch/logs/err")"
mv junk.idx junk-alone.idx
check "inspect what is not an index"    1    -       inspect --pub publisher.pub junk-alone.idx
grep -qxF 'mksetup: Invalid package index' "$scratch/logs/err" || fail "junk index: $(cat "$scratch/logs/err")"
check "inspect a tampered index"        1    -       inspect --pub publisher.pub tampered.idx
check "inspect with another key"        1    -       inspect --pub other.pub app.idx
check "verify without a kind"           2    -       verify --pub publisher.pub junk.payload

finish
