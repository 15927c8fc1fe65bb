#!/bin/bash
# mksetup report and the report page: events posted to `mksetup serve
# --events` by a few machines come back as exactly the funnel they make, from
# a SQLite file and from a PostgreSQL database alike; the page is served only
# with the right bearer token, is the same page `report --html` writes, and
# renders in Chromium in light and dark mode with its figures and without
# markup smuggled in by the events.
source "$(dirname "$0")/common.bash"
source "$(dirname "$0")/server.bash"

TOKEN=report-token-0123456789abcdef
mkdir installers
today=$(date -u +%Y-%m-%d)
tomorrow=$(date -u -d tomorrow +%Y-%m-%d)
agent() { printf 'Setup/1.1 (Windows 10 Build %s; x64; en-US)' "$1"; }

pg_folder=
trap 'stop_server; [ -z "$pg_folder" ] || "$SOURCE_DIR/tests/support/throwaway-postgres" stop "$pg_folder"; rm -rf "$scratch"' EXIT

# Posts the runs of five machines, and one post that is refused:
#   A  installs from the package beside Setup, later uninstalls (Windows 11)
#   B  fails to download, then downloads and upgrades
#   C  finds a package with a bad signature
#   D  leaves at the licence
#   E  of another product, whose name carries markup, fails to unpack
post_runs() {
    local machine code product build
    while IFS='|' read -r machine product build codes; do
        for code in $codes; do
            [ "$(post_event "{\"event\":$code,\"prod\":\"$product\",\"uuid\":\"anon-$machine\"}" "$(agent "$build")")" = 200 ] \
                || fail "event $code of machine $machine was not taken"
        done
    done <<'RUNS'
A|Vexo|22631|5 1 9 8
B|Vexo|19045|5 0 4 5 0 7 9
C|Vexo|19045|5 1 2
D|Vexo|18362|6
E|Vexo <script>document.title='owned'</script><b>bold</b>|18362|5 1 3
RUNS
    [ "$(post_event '{"event":5,"prod":"Vexo"}')" = 400 ] || fail "a post without uuid was taken"
}

# Who may see the page: only the exact token, in the Bearer scheme.
check_token() {
    local name header status
    while IFS='|' read -r name header; do
        status=$(curl -s -o "$scratch/logs/body" -w '%{http_code}' ${header:+-H "$header"} \
            "http://127.0.0.1:$port/installers/report")
        [ "$status" = 401 ] || fail "$name: answered $status, not 401"
        ! grep -q 'Vexo' "$scratch/logs/body" || fail "$name: the answer shows the report"
    done <<TABLE
no Authorization|
an empty bearer|Authorization: Bearer
another token|Authorization: Bearer report-token-0123456789abcdeX
the token cut short|Authorization: Bearer ${TOKEN%?}
the token and more|Authorization: Bearer ${TOKEN}0
the token in another scheme|Authorization: Basic $TOKEN
the token without a scheme|Authorization: $TOKEN
the token in another header|X-Token: Bearer $TOKEN
TABLE
    status=$(curl -s -o "$scratch/logs/page.html" -w '%{http_code}' -H "Authorization: Bearer $TOKEN" \
        "http://127.0.0.1:$port/installers/report")
    [ "$status" = 200 ] || fail "the right token is answered $status"
    status=$(curl -s -o /dev/null -w '%{http_code}' -H "authorization: bearer $TOKEN" \
        "http://127.0.0.1:$port/installers/report")
    [ "$status" = 200 ] || fail "the scheme's name in lower case is answered $status"
}

# The text report's lines of one section, blanks squeezed.
section_of() {  # REPORT_FILE PRODUCT
    awk -v head="== $2 ==" '$0 == head { on = 1; next } /^(== |Posts refused)/ { on = 0 } on' "$1" |
        tr -s ' ' | sed 's/^ //'
}

expect_lines() {  # WHAT TEXT, then the expected lines on stdin
    local line
    while IFS= read -r line; do
        grep -qxF -- "$line" <<<"$2" || fail "$1 lacks [$line]"
    done
}

check_report() {  # STORE
    mksetup report "$1" >"$scratch/logs/report.txt" 2>"$scratch/logs/report.err" \
        || fail "report of $1: $(cat "$scratch/logs/report.err")"
    grep -qx "Install funnel: 18 events of 2 products, $today .* UTC" "$scratch/logs/report.txt" \
        || fail "the heading: $(head -n 1 "$scratch/logs/report.txt")"
    section_of "$scratch/logs/report.txt" Vexo | grep -qx "15 events from 4 machines, $today .* UTC" \
        || fail "the heading of Vexo: $(section_of "$scratch/logs/report.txt" Vexo | head -n 1)"
    expect_lines "the funnel of Vexo" "$(section_of "$scratch/logs/report.txt" Vexo)" <<LINES
ran Setup 4 - 100.0%
started installing (5) 3 75.0% 75.0%
reached the package (0, 1) 3 100.0% 75.0%
completed (9) 2 66.7% 50.0%
completed (9) 2 40.0% 2
download failed (4) 1 20.0% 1
bad signature (2) 1 20.0% 1
unpacking failed (3) 0 0.0% 0
left at the licence (6) 1 20.0% 1
no outcome reported 0 0.0% 0
downloaded (0) 2 1
of which failed (4) 1 1
beside Setup (1) 2 2
upgraded (7, then 9) 1
uninstalled (8) 1
ran as updater (10) 0
$today 1 1 1
Windows 10 (build 18362) 1
Windows 10 (build 19045) 2
Windows 11 (build 22631) 1
x64 4
LINES
    expect_lines "the funnel of the other product" \
        "$(section_of "$scratch/logs/report.txt" "Vexo <script>document.title='owned'</script><b>bold</b>")" <<LINES
unpacking failed (3) 1 100.0% 1
beside Setup (1) 1 1
LINES
    expect_lines "the refusals" "$(sed -n '/^Posts refused/,$p' "$scratch/logs/report.txt" | tr -s ' ' | sed 's/^ //')" <<LINES
Posts refused by the collectors: 1
missing member 1
LINES

    # One product, and days from a start on.
    mksetup report "$1" --product Vexo --since "$today" >"$scratch/logs/one.txt"
    [ "$(grep -c '^== ' "$scratch/logs/one.txt")" = 1 ] && grep -qx '== Vexo ==' "$scratch/logs/one.txt" \
        || fail "--product Vexo shows: $(grep '^== ' "$scratch/logs/one.txt")"
    [ "$(section_of "$scratch/logs/one.txt" Vexo)" = "$(section_of "$scratch/logs/report.txt" Vexo)" ] \
        || fail "--product changes the product's numbers"
    mksetup report "$1" --since "$tomorrow" >"$scratch/logs/later.txt"
    grep -qx "Install funnel: No events (since $tomorrow)" "$scratch/logs/later.txt" \
        || fail "--since tomorrow: $(head -n 1 "$scratch/logs/later.txt")"
}

# Collects the runs into STORE while the page is served, and checks both.
collect_and_report() {  # STORE
    start_server "$scratch/logs/port" --events "$1" --report-token "$TOKEN" installers || return
    post_runs
    check_token
    stop_server_cleanly
    [ "$stop_status" = 0 ] || fail "serve ends with $stop_status: $(cat "$scratch/logs/serve.err")"
    check_report "$1"
    mksetup report "$1" --html report.html >/dev/null || fail "report --html of $1"
    cmp -s report.html "$scratch/logs/page.html" || fail "the served page differs from report --html"
}

collect_and_report events.sqlite
# Exit 3: PostgreSQL cannot start on this machine, the one case that skips
# (never under CI); any other failure to start is one of the test's.
pg_status=0
pg=$("$SOURCE_DIR/tests/support/throwaway-postgres" start $$ 2>"$scratch/logs/postgres.err") || pg_status=$?
case $pg_status in
0)
    pg_folder=$(sed -n 2p <<<"$pg")
    mv report.html sqlite-report.html
    collect_and_report "$(head -n 1 <<<"$pg")"
    # The same page but for the minutes the events arrived in.
    minutes() { sed -E 's/[0-9]{2}:[0-9]{2}/HH:MM/g' "$1"; }
    [ "$(minutes report.html)" = "$(minutes sqlite-report.html)" ] || fail "the page of the PostgreSQL store differs from SQLite's"
    ;;
3) skip_part "the PostgreSQL store: $(tail -n 1 "$scratch/logs/postgres.err")" ;;
*) fail "the PostgreSQL cluster did not start (exit $pg_status): $(tail -n 3 "$scratch/logs/postgres.err")" ;;
esac

check "a report of a missing store" 2 - report missing.sqlite
printf 'notes' >notes.txt
check "a report of a file that is no store" 1 - report notes.txt
check "a day that does not exist" 2 - report events.sqlite --since 2026-02-30
check "the page written over the store" 2 - report events.sqlite --html events.sqlite

# The page in a browser: its figures are in the document Chromium builds,
# the product name's markup is text, not elements, and it renders in both
# colour schemes.
if ! command -v chromium >/dev/null; then
    fail "no chromium (scripts/deps installs it)"
    finish
fi
browse() {  # ARGS...: Chromium without a sandbox (we may be root), its profile in the scratch folder
    HOME=$scratch timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
        --user-data-dir="$scratch/chromium" --window-size=1100,1600 "$@" "file://$PWD/report.html" \
        2>>"$scratch/logs/chromium.err"
}
browse --dump-dom >"$scratch/logs/dom.html" || fail "chromium could not load the page: $(tail -n 3 "$scratch/logs/chromium.err")"
# The document's tables as lines: product|table|cells..., and every element's name.
python3 - "$scratch/logs/dom.html" >"$scratch/logs/rows" <<'PY'
import sys
from html.parser import HTMLParser

class Rows(HTMLParser):
    def __init__(self):
        super().__init__()
        self.h2 = self.h3 = ""
        self.text = None
        self.cells = []
        self.elements = set()

    def handle_starttag(self, tag, attrs):
        self.elements.add(tag)
        if tag in ("h2", "h3", "td", "th"):
            self.text = ""
        elif tag == "tr":
            self.cells = []

    def handle_data(self, data):
        if self.text is not None:
            self.text += data

    def handle_endtag(self, tag):
        if tag == "h2":
            self.h2 = self.text
        elif tag == "h3":
            self.h3 = self.text
        elif tag in ("td", "th"):
            self.cells.append(self.text)
        elif tag == "tr":
            print("|".join([self.h2, self.h3] + self.cells))
        if tag in ("h2", "h3", "td", "th"):
            self.text = None

rows = Rows()
rows.feed(open(sys.argv[1], encoding="utf-8").read())
print("elements:", " ".join(sorted(rows.elements)))
PY
expect_lines "the page's tables" "$(cat "$scratch/logs/rows")" <<'LINES'
Vexo|Funnel|ran Setup|4|-|100.0%
Vexo|Funnel|completed (9)|2|66.7%|50.0%
Vexo|How runs ended|download failed (4)|1|20.0%|1
Vexo|How runs ended|bad signature (2)|1|20.0%|1
Vexo|Package|beside Setup (1)|2|2
Vexo|Upgrades, uninstalls, updates|upgraded (7, then 9)|1
Vexo|Windows|Windows 11 (build 22631)|1
Vexo <script>document.title='owned'</script><b>bold</b>|How runs ended|unpacking failed (3)|1|100.0%|1
LINES
elements=$(grep '^elements:' "$scratch/logs/rows")
[[ " $elements " != *" script "* && " $elements " != *" b "* ]] || fail "markup of an event became elements: $elements"
grep -q '<title>[^<]*owned' "$scratch/logs/dom.html" && fail "a script of an event ran"

# Light by default, dark when the system asks for it; either way a page with
# text and charts on it, not an empty canvas.
for scheme in light dark; do
    browse $([ $scheme = dark ] && echo --force-dark-mode) --screenshot="$scratch/logs/$scheme.png" >/dev/null \
        || fail "no $scheme screenshot: $(tail -n 3 "$scratch/logs/chromium.err")"
    read -r mean spread colours < <(convert "$scratch/logs/$scheme.png" \
        -format '%[fx:mean] %[fx:standard_deviation] %k\n' info:) || fail "the $scheme screenshot is no image"
    awk -v s="$spread" -v c="$colours" 'BEGIN { exit !(s > 0.05 && c > 50) }' \
        || fail "the $scheme screenshot is blank: spread $spread, $colours colours"
    want='m > 0.8'
    [ $scheme = light ] || want='m < 0.25'
    awk -v m="$mean" "BEGIN { exit !($want) }" || fail "the $scheme screenshot's brightness is $mean"
done

finish
