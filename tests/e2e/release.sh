#!/usr/bin/env bash
# A publisher's whole road, for a product that is not the built-in one: the
# README guide's commands run as written (a fresh key, a configuration, a
# package, `make release` for Acme at setup.acme.example, signed with a
# throwaway code-signing certificate, the checks), then the release is
# checked (SHA256SUMS, the Authenticode signature, the version resource) and
# installed under Wine from nginx, run with deploy/nginx/setup-installers.conf
# on 127.0.0.1 as an unprivileged user, over HTTPS. Then the guide's release
# once more with SCOPE=user, installed for the user alone.
source "$(dirname "$0")/lib/flows.bash"

PUBLISHER_HOME=$WORK/home
ACME=$PUBLISHER_HOME/acme
# The release tree lives in this Windows tree, so a rerun rebuilds only what
# the fresh key and the names touch.
export RELEASE_ROOT=$WINDOWS_BUILD_DIR/release-test
RELEASE=$RELEASE_ROOT/release/Acme
ACME_DIR="$DRIVE_C/Program Files/Acme"
PROJECT_VERSION=$(sed -n 's/^project(Setup VERSION \([0-9.]*\).*/\1/p' "$SOURCE_DIR/CMakeLists.txt")

trust_test_ca

# What the guide asks the publisher to have beforehand.
mkdir -p "$ACME/files/docs"
cp "$PRODUCT_EXE" "$ACME/files/acme.exe"
echo 1.0 >"$ACME/files/version.txt"
printf 'Acme 1.0\r\n' >"$ACME/files/docs/README.txt"
cp "$CERTS/codesign.pem" "$CERTS/codesign.key" "$ACME/"

# The guide's sh blocks, in order.
awk '/^## Publishing a product of your own/ { inGuide = 1; next }
     inGuide && /^## / { inGuide = 0 }
     inGuide && /^```sh$/ { inBlock = 1; next }
     inBlock && /^```$/ { inBlock = 0; next }
     inBlock { print }' "$SOURCE_DIR/README.md" >"$WORK/guide.sh"

section "the publisher's guide, as written"
expect_eq "the guide holds the steps keygen, config, pack, release, verify" "keygen config pack release verify" \
  "$(grep -oE 'mksetup (keygen|config|pack|verify)|make release' "$WORK/guide.sh" | awk '{ print $2 }' | uniq | paste -sd' ')"
started=$SECONDS
STATUS=0
# The guide runs from the repository's folder; a make that runs this test
# must not hand its job server to the guide's own make.
(cd "$SOURCE_DIR" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL HOME="$PUBLISHER_HOME" \
  bash -euo pipefail "$WORK/guide.sh") >"$WORK/guide.log" 2>&1 || STATUS=$?
echo "the guide's commands took $((SECONDS - started)) s (the release build included)"
expect_eq "the guide's commands succeed" 0 "$STATUS"
[ "$STATUS" = 0 ] || tail -n 30 "$WORK/guide.log"
expect_eq "the signed files (configuration, package, index) verify against the fresh key" "valid valid valid" \
  "$(grep -x valid "$WORK/guide.log" | paste -sd' ')"
expect_eq "the configuration as Setup reads it names Acme 1.0" '"prod": "Acme",|"ver": "1.0",' \
  "$(grep -oE '"(prod|ver)": "[^"]*",' "$WORK/guide.log" | paste -sd'|')"
if cmp -s "$ACME/acme.pub" "$SOURCE_DIR/tests/keys/test.pub"; then fail "the guide used the test key"; fi

section "the release"
expect_eq "the release holds setup.exe and SHA256SUMS" "SHA256SUMS setup.exe" "$(ls "$RELEASE" | paste -sd' ')"
expect_eq "SHA256SUMS matches setup.exe" "setup.exe: OK" "$(cd "$RELEASE" && sha256sum -c SHA256SUMS 2>&1)"
# Authenticode: the signature holds and chains up to the throwaway CA.
if osslsigncode verify -CAfile "$CERTS/ca.pem" -in "$RELEASE/setup.exe" >"$WORK/osslsigncode.log" 2>&1; then
  pass "osslsigncode verify accepts the signature"
else
  fail "osslsigncode verify: $(tail -n 5 "$WORK/osslsigncode.log")"
fi
if grep -q "Setup Test Publisher" "$WORK/osslsigncode.log"; then
  pass "the signer is the code-signing certificate"
else
  fail "the signer is not named: $(cat "$WORK/osslsigncode.log")"
fi
wine "$WINDOWS_BUILD_DIR/tests/helper_version_info.exe" "$(windows_path "$RELEASE/setup.exe")" \
  >"$WORK/version.out" 2>&1 </dev/null
tr -d '\r' <"$WORK/version.out" >"$WORK/version.txt"
sed 's/^/  /' "$WORK/version.txt"
expect_eq "the version resource as Windows reads it" "$(
  cat <<FIELDS
ProductName=Acme
FileDescription=Acme Setup
CompanyName=Acme Software Ltd
LegalCopyright=© 2025 Acme Software Ltd
OriginalFilename=setup.exe
InternalName=setup
FileVersion=$PROJECT_VERSION
ProductVersion=$PROJECT_VERSION
FileVersionNumbers=$PROJECT_VERSION.0
FIELDS
)" "$(cat "$WORK/version.txt")"

# --- nginx ------------------------------------------------------------------------

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# nginx runs as nobody when the test runs as root: everything it reads is
# made readable, and what it writes lies in its own folder.
start_nginx() { # SITE_ROOT COLLECTOR_PORT
  NGINX_DIR=$WORK/nginx
  mkdir -p "$NGINX_DIR/temp"
  cp "$SOURCE_DIR/deploy/nginx/setup-installers.conf" "$CERTS/localhost.pem" "$CERTS/localhost.key" "$NGINX_DIR/"
  NGINX_PORT=$(free_port)
  cat >"$NGINX_DIR/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $NGINX_DIR/temp/nginx.pid;
error_log $NGINX_DIR/temp/error.log;
events { worker_connections 64; }
http {
    access_log $NGINX_DIR/temp/access.log;
    client_body_temp_path $NGINX_DIR/temp/body;
    proxy_temp_path $NGINX_DIR/temp/proxy;
    fastcgi_temp_path $NGINX_DIR/temp/fastcgi;
    uwsgi_temp_path $NGINX_DIR/temp/uwsgi;
    scgi_temp_path $NGINX_DIR/temp/scgi;
    upstream setup_metrics { server 127.0.0.1:$2; }
    server {
        listen 127.0.0.1:$NGINX_PORT ssl;
        server_name localhost;
        ssl_certificate $NGINX_DIR/localhost.pem;
        ssl_certificate_key $NGINX_DIR/localhost.key;
        root $1;
        include $NGINX_DIR/setup-installers.conf;
    }
}
CONF
  local as_user=()
  if [ "$(id -u)" = 0 ]; then
    chmod -R a+rX "$WORK"
    chown -R nobody "$NGINX_DIR/temp"
    as_user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
  fi
  # Bounded: even a test that is killed leaves no nginx behind for long.
  timeout 600 "${as_user[@]}" nginx -p "$NGINX_DIR" -e "$NGINX_DIR/temp/error.log" -c "$NGINX_DIR/nginx.conf" \
    >"$WORK/nginx.out" 2>&1 &
  BACKGROUND_PIDS+=($!)
  NGINX_URL=https://localhost:$NGINX_PORT
  wait_until 10 curl -s -o /dev/null --cacert "$CERTS/ca.pem" "$NGINX_URL/installers/" || {
    cat "$WORK/nginx.out" "$NGINX_DIR/temp/error.log" >&2
    echo "nginx did not start" >&2
    exit 1
  }
}

# Status, then the named response headers, one per line (values as sent).
fetch() { # PATH [CURL_OPTION...]
  curl -s --cacert "$CERTS/ca.pem" -o "$WORK/body" -D "$WORK/headers" "${@:2}" "$NGINX_URL$1"
  tr -d '\r' <"$WORK/headers" >"$WORK/headers.txt"
}
status_line() { head -n 1 "$WORK/headers.txt" | cut -d' ' -f2; }
header() { sed -n "s/^$1: //Ip" "$WORK/headers.txt" | head -n 1; }

section "nginx with deploy/nginx/setup-installers.conf"
mkdir -p "$WORK/collector"
start_server "$WORK/collector"
start_nginx "$ACME/site" "$SERVER_PORT"
worker_user=$(ps -o user= --ppid "$(cat "$NGINX_DIR/temp/nginx.pid")" | head -n 1)
master_user=$(ps -o user= -p "$(cat "$NGINX_DIR/temp/nginx.pid")")
if [ "$(id -u)" = 0 ]; then
  expect_eq "nginx runs as nobody" "nobody nobody" "$master_user $worker_user"
fi
expect_eq "nginx listens on 127.0.0.1 only" "127.0.0.1:$NGINX_PORT" \
  "$(ss -Hltnp | awk -v pid="$(cat "$NGINX_DIR/temp/nginx.pid")" '$0 ~ "pid=" pid "," { print $4 }' | sort -u | paste -sd' ')"

fetch /installers/acme.dat
expect_eq "the configuration: 200, bytes, type, never cached" \
  "200 same application/octet-stream no-store, no-cache, must-revalidate" \
  "$(status_line) $(cmp -s "$WORK/body" "$ACME/site/installers/acme.dat" && echo same) $(header Content-Type) $(header Cache-Control)"
etag=$(header ETag)
[ -n "$etag" ] && pass "the configuration has an ETag" || fail "no ETag for the configuration"
fetch /installers/acme.dat -H "If-None-Match: $etag"
expect_eq "the same ETag again: 304" 304 "$(status_line)"

fetch /installers/acme.pak -H "Range: bytes=100-199"
expect_eq "a range of the package: 206 with its 100 bytes, revalidated by caches" \
  "206 bytes 100-199/$(stat -c %s "$ACME/site/installers/acme.pak") same no-cache" \
  "$(status_line) $(header Content-Range) $(cmp -s "$WORK/body" <(tail -c +101 "$ACME/site/installers/acme.pak" | head -c 100) && echo same) $(header Cache-Control)"
[ -n "$(header ETag)" ] && pass "the package has an ETag" || fail "no ETag for the package"

fetch /installers/metrics -X POST --data-binary '{"event":99}' -H 'Content-Type: application/json'
expect_eq "a POST to /installers/metrics reaches the collector" "200 {\"event\":99}" "$(status_line) $(cat "$METRICS_LOG")"
fetch /installers/metrics
expect_eq "a GET of /installers/metrics is refused" 403 "$(status_line)"
fetch /installers/
expect_eq "no listing of /installers/" 403 "$(status_line)"
clear_events

section "installing Acme from nginx"
mkdir -p "$WORK/run"
cp "$RELEASE/setup.exe" "$WORK/run/setup.exe"
run_windows "$WORK/run/setup.exe" /VERYSILENT "/URL:$NGINX_URL"
expect_eq "exit code" 0 "$STATUS"
expect_eq "the installation holds the package's files and the uninstaller" \
  "acme.exe docs docs/README.txt started.log unins000.dat unins000.exe unins000.lang version.txt" \
  "$( (cd "$ACME_DIR" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | sort) | paste -sd' ')"
expect_same_bytes "unins000.exe is the signed setup.exe" "$RELEASE/setup.exe" "$ACME_DIR/unins000.exe"
expect_eq "the uninstall entry names Acme" "DisplayName=$(reg_sz Acme)" "$(driver entry Acme | grep '^DisplayName=')"
expect_eq "nginx served the configuration, the package's index and the package, and passed on every event" \
  "GET /installers/acme.dat 200|GET /installers/acme.idx 200|GET /installers/acme.pak 200|POST /installers/metrics 200|POST /installers/metrics 200|POST /installers/metrics 200" \
  "$(grep -v curl "$NGINX_DIR/temp/access.log" | awk '{ print $6, $7, $9 }' | tr -d '"' | sort | paste -sd'|')"
expect_eq "events: installation starts, package downloaded, installation complete" "0 5 9" "$(received_events)"
grep -q '"prod":"Acme"' "$METRICS_LOG" && pass "the events name Acme" || fail "the events do not name Acme: $(cat "$METRICS_LOG")"

uninstall_acme() {
  wine reg delete 'HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Acme' /f >/dev/null 2>&1 || true
  rm -rf "$ACME_DIR" "$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs/Acme" "$DESKTOP_DIR/Acme.lnk"
}
uninstall_acme

section "a package download cut once on its way from nginx"
# A relay in front of nginx closes the first answer that passes a third of
# the package: Setup must ask nginx for the rest and install the signed files.
package_size=$(stat -c %s "$ACME/site/installers/acme.pak")
"$SOURCE_DIR/tests/support/cut-once-proxy" "$NGINX_PORT" $((package_size / 3)) "$WORK/proxy.port" 300 \
  >"$WORK/proxy.out" 2>&1 &
BACKGROUND_PIDS+=($!)
wait_until 10 test -s "$WORK/proxy.port" || fail "the relay did not start"
logged_before=$(wc -l <"$NGINX_DIR/temp/access.log")
run_windows "$WORK/run/setup.exe" /VERYSILENT "/URL:https://localhost:$(cat "$WORK/proxy.port")"
rm -f "$WORK/proxy.port"  # the relay stops
expect_eq "exit code" 0 "$STATUS"
for file in acme.exe version.txt docs/README.txt; do
  expect_same_bytes "$file is the package's" "$ACME/files/$file" "$ACME_DIR/$file"
done
expect_eq "the relay cut the answer" "cut after $((package_size / 3)) bytes" "$(cat "$WORK/proxy.out")"
# nginx logs each request once it has ended, the cut one too (as sent in
# full: the relay had taken it all in).
expect_eq "the package asked for whole, then the rest of it (206)" "200|206 part" "$(
  tail -n +$((logged_before + 1)) "$NGINX_DIR/temp/access.log" | grep 'GET /installers/acme.pak' |
    awk -v size="$package_size" '{ print $9 ($9 == 206 ? ($10 < size ? " part" : " whole") : "") }' | paste -sd'|'
)"
uninstall_acme

section "a per-user release: the guide's make release with SCOPE=user"
# The guide's command as written (its lines joined), with the choice added.
awk '/^make release/ { inCommand = 1 }
     inCommand { line = line $0; if (!sub(/\\$/, "", line)) { print line " SCOPE=user"; exit } }' \
  "$WORK/guide.sh" >"$WORK/user-release.sh"
STATUS=0
(cd "$SOURCE_DIR" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL HOME="$PUBLISHER_HOME" \
  bash -euo pipefail "$WORK/user-release.sh") >"$WORK/user-release.log" 2>&1 || STATUS=$?
expect_eq "make release ... SCOPE=user succeeds" 0 "$STATUS"
[ "$STATUS" = 0 ] || tail -n 30 "$WORK/user-release.log"
expect_eq "the release holds the same files" "SHA256SUMS setup.exe" "$(ls "$RELEASE" | paste -sd' ')"
expect_eq "SHA256SUMS matches setup.exe" "setup.exe: OK" "$(cd "$RELEASE" && sha256sum -c SHA256SUMS 2>&1)"
wine "$WINDOWS_BUILD_DIR/tests/helper_version_info.exe" "$(windows_path "$RELEASE/setup.exe")" \
  >"$WORK/user-version.out" 2>&1 </dev/null
expect_eq "the version resource is the machine-wide release's" "$(cat "$WORK/version.txt")" \
  "$(tr -d '\r' <"$WORK/user-version.out")"
expect_eq "the manifest asks for no elevation" 'level="asInvoker"' \
  "$(grep -ao 'requestedExecutionLevel level="[A-Za-z]*"' "$RELEASE/setup.exe" | cut -d' ' -f2)"

USER_ACME_DIR="$DRIVE_C/users/$USER_NAME/AppData/Local/Programs/Acme"
USER_ACME_DIR_WIN="C:\\users\\$USER_NAME\\AppData\\Local\\Programs\\Acme\\"
cp "$RELEASE/setup.exe" "$WORK/run/setup.exe"
clear_events
run_windows "$WORK/run/setup.exe" /VERYSILENT "/URL:$NGINX_URL"
expect_eq "the per-user installation's exit code" 0 "$STATUS"
expect_eq "it installed into the user's programs folder" \
  "acme.exe docs docs/README.txt started.log unins000.dat unins000.exe unins000.lang version.txt" \
  "$( (cd "$USER_ACME_DIR" 2>/dev/null && find . -mindepth 1 | sed 's|^\./||' | sort) | paste -sd' ')"
expect_no_file "nothing in Program Files" "$ACME_DIR"
expect_eq "the uninstall entry under HKCU names Acme and its folder" \
  "DisplayName=$(reg_sz Acme)|InstallLocation=$(reg_sz "$USER_ACME_DIR_WIN")" \
  "$(UNINSTALL_ROOT=HKCU driver entry Acme | grep -E '^(DisplayName|InstallLocation)=' | sort | paste -sd'|')"
expect_eq "no uninstall entry under HKLM" absent "$(UNINSTALL_ROOT=HKLM driver entry Acme)"
run_windows "${USER_ACME_DIR_WIN}unins000.exe" /VERYSILENT
expect_eq "the per-user uninstallation's exit code" 0 "$STATUS"
if wait_until_gone "$USER_ACME_DIR" 20; then pass "the user's installation is gone"; else fail "$USER_ACME_DIR is still there"; fi
expect_eq "the HKCU entry is gone" absent "$(UNINSTALL_ROOT=HKCU driver entry Acme)"

finish
