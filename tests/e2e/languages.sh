#!/usr/bin/env bash
# Setup in the user's language: chosen from the locale Wine starts in (the
# user's display language) or forced with /LANG=; read back from the windows
# and boxes as the table says. The uninstaller speaks the installation's
# language. A configuration with licences per language shows each its own.
source "$(dirname "$0")/lib/flows.bash"

make_product "$WORK/product" 1.0
pack_product "$WORK/product" "$WORK/vexo.pak" 1.0
product_config 1.0 true | sign_config "$WORK/vexo.dat"
make_run_dir "$WORK/run" "$WORK/vexo.dat" "$WORK/vexo.pak"
mkdir "$WORK/served"
start_server "$WORK/served"
reset_machine

# text TAG NAME [KEY=VALUE...]: the table's text, line breaks as "|".
text() { driver text "$@" | paste -sd'|'; }

# The locale of each language tag, as Debian's locales-all names it.
declare -A LOCALE=(
  [en]=en_US [de]=de_DE [fr]=fr_FR [es]=es_ES [it]=it_IT [pt-BR]=pt_BR [pl]=pl_PL [ru]=ru_RU
  [tr]=tr_TR [ja]=ja_JP [zh-CN]=zh_CN [ko]=ko_KR [ar]=ar_EG [he]=he_IL
)

# licence_window_reads TAG HOW: the licence window's caption, heading, texts and
# buttons, then the leave question, answered Yes. The run is already started.
licence_window_reads() {
  local tag=$1 how=$2 title question caption expected
  title=$(text "$tag" licenseWindowTitle product=Vexo version=1.0)
  expected="$(text "$tag" licenseHeading)|$(text "$tag" licenseExplanation)|Vexo 1.0 licence.|See https://vexo.example/licence for the details.|$(text "$tag" acceptAgreement)|$(text "$tag" declineAgreement)|$(text "$tag" nextButton)|$(text "$tag" cancelButton)"
  expect_eq "$tag ($how): the licence window's texts" "$expected" "$(driver controls "$title" | paste -sd'|')"
  caption=$(text "$tag" exitSetupCaption)
  question="$(text "$tag" exitSetupQuestion)|owner=none"
  driver eula "$title" cancel
  expect_eq "$tag ($how): the leave question" "$question" "$(driver box "$caption" | paste -sd'|')"
  driver press "$caption" yes
  wait_background
  expect_eq "$tag ($how): exit code" 1 "$STATUS"
}

section "every language, from the locale Wine starts in"
for tag in "${!LOCALE[@]}"; do
  LC_ALL=${LOCALE[$tag]}.UTF-8 start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL"
  licence_window_reads "$tag" "locale ${LOCALE[$tag]}"
done

section "every language, forced with /LANG= (in any case) over the locale"
for tag in "${!LOCALE[@]}"; do
  LC_ALL=en_US.UTF-8 start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL" "/LANG=${tag^^}"
  licence_window_reads "$tag" "/LANG=${tag^^}"
done

section "an unknown /LANG= is ignored: the locale's language"
LC_ALL=de_DE.UTF-8 start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL" "/LANG=xx"
licence_window_reads de "/LANG=xx under de_DE"

# install_in TAG HOW ARGS...: installs, checking the progress lines, and
# leaves the product installed.
install_in() {
  local tag=$1 how=$2 title status
  shift 2
  title=$(text "$tag" licenseWindowTitle product=Vexo version=1.0)
  start_watching
  start_windows "$WORK/run/setup.exe" "/URL:$SERVER_URL" "$@"
  driver eula "$title" accept
  wait_background
  stop_watching
  expect_eq "$tag ($how): exit code" 0 "$STATUS"
  for status in "$(text "$tag" preparingToInstall)"$'\t0' "$(text "$tag" initializingProduct)"$'\t100' \
                "$(text "$tag" installationComplete)"$'\t100'; do
    if saw_status "$status"; then pass "$tag ($how): the progress window showed [$status]"
    else fail "$tag ($how): the progress window never showed [$status]"; fi
  done
}

# uninstall_question_reads TAG HOW ARGS...: the uninstaller's question in
# TAG's language, answered Yes, and its closing box.
uninstall_question_reads() {
  local tag=$1 how=$2 caption
  shift 2
  caption=$(text "$tag" uninstallCaption)
  start_windows "${INSTALL_DIR_WIN}unins000.exe" "$@"
  expect_eq "$tag ($how): the uninstall question" "$(text "$tag" uninstallQuestion product=Vexo)|owner=none" \
    "$(driver box "$caption" | paste -sd'|')"
  driver press "$caption" yes
  expect_eq "$tag ($how): the closing box" "$(text "$tag" uninstallCompleted)|owner=none" \
    "$(driver box "$caption" | paste -sd'|')"
  driver press "$caption" ok
  wait_background
  expect_eq "$tag ($how): uninstall exit code" 0 "$STATUS"
  expect_uninstalled
}

section "installed in Japanese (locale): the uninstaller asks in Japanese under any locale"
LC_ALL=ja_JP.UTF-8 install_in ja "locale ja_JP"
expect_eq "the installation's language is kept beside the uninstaller" "ja" "$(cat "$INSTALL_DIR/unins000.lang")"
LC_ALL=de_DE.UTF-8 uninstall_question_reads ja "installed in ja, run under de_DE"

section "installed in Arabic (/LANG=ar): /LANG= of the uninstaller wins over it"
LC_ALL=en_US.UTF-8 install_in ar "/LANG=ar" /LANG=ar
LC_ALL=en_US.UTF-8 uninstall_question_reads ru "installed in ar, /LANG=ru" /LANG=ru

section "licences per language: each language its own, another the general one"
product_config 1.0 true |
  sed 's|"eula": .*|&\n  "eulas": {"de": "Deutsche Lizenz.", "ja": "日本語の使用許諾。", "AR": "ترخيص عربي."},|' |
  sign_config "$WORK/licences.dat"
make_run_dir "$WORK/licences" "$WORK/licences.dat" "$WORK/vexo.pak"
for case in "de|Deutsche Lizenz." "ja|日本語の使用許諾。" "ar|ترخيص عربي." "fr|Vexo 1.0 licence.|See https://vexo.example/licence for the details."; do
  tag=${case%%|*}
  licence=${case#*|}
  title=$(text "$tag" licenseWindowTitle product=Vexo version=1.0)
  LC_ALL=en_US.UTF-8 start_windows "$WORK/licences/setup.exe" "/URL:$SERVER_URL" "/LANG=$tag"
  expected="$(text "$tag" licenseHeading)|$(text "$tag" licenseExplanation)|$licence|$(text "$tag" acceptAgreement)|$(text "$tag" declineAgreement)|$(text "$tag" nextButton)|$(text "$tag" cancelButton)"
  expect_eq "$tag: its licence" "$expected" "$(driver controls "$title" | paste -sd'|')"
  driver eula "$title" cancel
  driver press "$(text "$tag" exitSetupCaption)" yes
  wait_background
done

finish
