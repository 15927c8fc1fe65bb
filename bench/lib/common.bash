# Shared by the benchmark scripts (sourced, not run: `make bench` runs only
# bench/*.sh): entering the Wine harness, time stamps, medians, the tree of
# real files that the installation and unpacking benchmarks use, and the
# check that a tree came out as it went in.

# Runs the calling bench script again inside the Wine harness, in the
# benchmarks' own prefix, unless it runs there already.
enter_wine_harness() { # "$0" "$@"
  local root
  [ -n "${BENCH_IN_HARNESS:-}" ] && return 0
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  exec env BENCH_IN_HARNESS=1 "$root/scripts/wine-run" --prefix "$root/build/bench-wineprefix" "$@"
}

# Stops the bench (exit 2) when a program it measures has not been built.
require_built() { # PROGRAM...
  local program
  for program in "$@"; do
    [ -f "$program" ] || { echo "missing $program: run make build first"; exit 2; }
  done
}

now() { date +%s%3N; }
seconds() { awk -v ms="$1" 'BEGIN { printf "%.2f s", ms / 1000 }'; }
# The median of three numbers, one a line.
median() { sort -n | sed -n 2p; }

# A program's whole run in milliseconds, its output sent to LOG.
run_ms() { # LOG COMMAND...
  local log=$1 started status=0
  shift
  started=$(now)
  "$@" >"$log" 2>&1 </dev/null || status=$?
  [ "$status" -eq 0 ] || { echo "$* failed with exit code $status: $(tail -c 300 "$log")" >&2; return 1; }
  echo $(($(now) - started))
}

# The same, followed by the processor time (user and system) of the program
# and its children, also in milliseconds: a figure that other work on a
# shared machine disturbs less than the wall-clock time.
run_ms_cpu() { # LOG COMMAND...
  local log=$1 wall
  shift
  wall=$(run_ms "$log" /usr/bin/time -f '%U %S' -o "$log.cpu" "$@") || return 1
  echo "$wall $(awk '{ printf "%d", ($1 + $2) * 1000 }' "$log.cpu")"
}

# The median of the first and of the second column of three lines.
median_of_column() { # COLUMN <FILE
  cut -d' ' -f"$1" | median
}

# The tree: the same files every time, taken in name order from this
# machine's libraries, programs and documentation: at least 60 MB and 200
# files. Made once in DIR.
make_real_tree() { # DIR
  local tree=$1
  [ -f "$tree.done" ] && return 0
  rm -rf "$tree"
  take_files() { # FOLDER SUBFOLDER COUNT FIND_ARGS...
    local from=$1 to=$tree/$2 count=$3
    shift 3
    mkdir -p "$to"
    find "$from" -maxdepth 1 -type f "$@" -printf '%f\n' | LC_ALL=C sort | head -n "$count" |
      while read -r name; do cp "$from/$name" "$to/"; done
  }
  take_files /usr/lib/x86_64-linux-gnu lib 50 -name '*.so*' -size +200k -size -4096k
  take_files /usr/bin bin 50 -size +100k -size -2048k
  mkdir -p "$tree/doc"
  find /usr/share/doc -mindepth 2 -maxdepth 2 -type f -name copyright -size +4k -size -64k | LC_ALL=C sort | head -n 120 |
    while read -r file; do cp "$file" "$tree/doc/$(basename "$(dirname "$file")").txt"; done
  local files mb
  files=$(find "$tree" -type f | wc -l)
  mb=$(du -sm --apparent-size "$tree" | cut -f1)
  [ "$files" -ge 200 ] && [ "$mb" -ge 60 ] || { echo "the tree is too small: $files files, $mb MB" >&2; return 1; }
  touch "$tree.done"
}

# The tree of real files in DIR (make_real_tree) and its package, signed
# with the test key, in PACKAGE; packed again only when the tree is newer.
pack_real_tree() { # MKSETUP DIR PACKAGE [PACK_OPTIONS...]
  local mksetup=$1 tree=$2 package=$3 root
  shift 3
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  make_real_tree "$tree"
  if [ ! -f "$package" ] || [ "$tree.done" -nt "$package" ]; then
    "$mksetup" pack --key "$root/tests/keys/test.key" "$@" "$tree" "$package"
  fi
}

tree_summary() { # DIR
  echo "$(find "$1" -type f | wc -l) files, $(du -sm --apparent-size "$1" | cut -f1) MB"
}

# The differences between two trees, one a line as `diff -rq` words them
# (files that differ, files only in one of them); a tree that cannot be
# read is a difference too.
tree_differences() { # EXPECTED ACTUAL
  local status=0
  LC_ALL=C diff -rq --no-dereference -- "${1%/}" "${2%/}" 2>&1 || status=$?
  [ "$status" -le 1 ] || echo "the trees could not be compared (diff exits $status)"
}

# True when ACTUAL holds exactly the files and folders of EXPECTED, byte for
# byte; otherwise false, with the differences on stderr.
same_tree() { # EXPECTED ACTUAL
  local differences
  differences=$(tree_differences "$1" "$2")
  [ -z "$differences" ] || { echo "$differences" >&2; return 1; }
}

# The same for an installation folder, which may hold besides the tree the
# uninstaller that Setup adds at its top (unins000.*), and nothing else.
same_installed_tree() { # EXPECTED INSTALLATION_FOLDER
  local differences
  differences=$(tree_differences "$1" "$2" | UNINSTALLER="Only in ${2%/}: unins000." awk \
    'index($0, ENVIRON["UNINSTALLER"]) != 1 || index(substr($0, length(ENVIRON["UNINSTALLER"]) + 1), "/")')
  [ -z "$differences" ] || { echo "$differences" >&2; return 1; }
}

# The tree of a product built on a web stack: 20,000 small files (0.5 to
# 4 KB of program-like text each) in 400 folders of 50, grouped 20 to a
# folder. The same files every time; made once in DIR.
make_small_files_tree() { # DIR
  local tree=$1
  [ -f "$tree.done" ] && return 0
  rm -rf "$tree"
  mkdir -p "$tree"
  awk -v tree="$tree" 'BEGIN {
    split("function return const let var if else for while import export from default class this new " \
          "value index name length push map filter props state render module require null true false " \
          "( ) { } [ ] ; = => + . , :", words, " ")
    count = length(words)
    seed = 12345
    for (folder = 0; folder < 400; folder++) {
      dir = sprintf("%s/group%02d/pkg%03d", tree, int(folder / 20), folder)
      system("mkdir -p \"" dir "\"")
      for (file = 0; file < 50; file++) {
        seed = (seed * 1103515245 + 12345) % 2147483648
        size = 512 + seed % 3585
        path = sprintf("%s/file%02d.js", dir, file)
        text = ""
        while (length(text) < size) {
          seed = (seed * 1103515245 + 12345) % 2147483648
          text = text words[1 + int(seed / 65536) % count] (seed % 11 == 0 ? "\n" : " ")
        }
        printf "%s", substr(text, 1, size) > path
        close(path)
      }
    }
  }'
  local files
  files=$(find "$tree" -type f | wc -l)
  [ "$files" -eq 20000 ] || { echo "the small-files tree has $files files" >&2; return 1; }
  touch "$tree.done"
}
