#!/bin/bash
# The benchmarks' check that a tree came out as it went in (bench/lib): a
# tree with one byte changed, one file missing, added or replaced by a link
# is refused; an exact copy passes, and an installation folder passes with
# Setup's uninstaller at its top, but with nothing else added.
source "$(dirname "$0")/common.bash"
source "$SOURCE_DIR/bench/lib/common.bash"

mkdir -p tree/bin tree/doc/empty
printf 'read me\n' >tree/readme.txt
head -c 200000 "$MKSETUP" >tree/bin/tool.exe
for i in 1 2 3; do printf 'page %s\n' "$i" >"tree/doc/page$i.txt"; done

# Each case starts from an exact copy of the tree and changes it.
exact_copy() { :; }
one_byte_changed() { flip_byte tree/bin/tool.exe 100000 copy/bin/tool.exe; }
same_size_other_text() { printf 'read us\n' >copy/readme.txt; }
a_file_missing() { rm copy/doc/page2.txt; }
a_file_added() { printf 'extra\n' >copy/doc/page4.txt; }
an_empty_folder_missing() { rmdir copy/doc/empty; }
a_file_made_a_link() { rm copy/readme.txt && ln -s ../tree/readme.txt copy/readme.txt; }
the_uninstaller_at_the_top() { cp "$MKSETUP" copy/unins000.exe && printf 'data' >copy/unins000.dat; }
an_uninstaller_in_a_subfolder() { printf 'data' >copy/bin/unins000.dat; }
a_file_of_another_name() { printf 'data' >copy/unins001.dat; }
the_folder_missing() { rm -rf copy; }

while read -r change same installed; do
    rm -rf copy
    cp -a tree copy
    "$change"
    for check in same_tree same_installed_tree; do
        want=$same
        [ "$check" = same_tree ] || want=$installed
        if "$check" tree copy 2>"$scratch/logs/differences"; then got=same; else got=differs; fi
        [ "$got" = "$want" ] || fail "$change: $check says $got, expected $want"
        if [ "$got" = differs ] && [ ! -s "$scratch/logs/differences" ]; then
            fail "$change: $check says nothing of the difference"
        fi
    done
done <<'CASES'
exact_copy                      same    same
one_byte_changed                differs differs
same_size_other_text            differs differs
a_file_missing                  differs differs
a_file_added                    differs differs
an_empty_folder_missing         differs differs
a_file_made_a_link              differs differs
the_uninstaller_at_the_top      differs same
an_uninstaller_in_a_subfolder   differs differs
a_file_of_another_name          differs differs
the_folder_missing              differs differs
CASES

# A path with a trailing slash names the same folder.
rm -rf copy && cp -a tree copy && printf 'x' >copy/unins000.exe
same_installed_tree tree/ copy/ 2>/dev/null || fail "trailing slashes: the uninstaller is not recognised"

finish
