#!/usr/bin/env bash
# The Windows programs under Wine with every path in Chinese (run inside tests/support/wine_x11.sh):
#   wine_paths_test.sh TRIAGE_DISPLAY_EXE TRIAGE_TOOL_EXE [LOCALE]
# LOCALE (e.g. zh_CN) runs the programs as on a Windows of that language: Wine takes its ANSI
# code page from the POSIX locale (zh_CN: 936), which is made for the test with localedef.
# A demonstration site in a folder 分诊显示 (its HIS file and photo folder inside it), started
# with --config, --log and --snapshot naming Chinese files and folders: the log, the pictures and
# the photos are where the names say, nothing lands under a garbled name, and the messages show
# the names as UTF-8.
set -euo pipefail
display_exe="$1"
tool_exe="$2"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
if [ -n "${3:-}" ]; then
  mkdir "$work/locale"
  localedef -i "$3" -f UTF-8 "$work/locale/$3.UTF-8" >/dev/null 2>&1 || true
  [ -d "$work/locale/$3.UTF-8" ] || { echo "localedef could not make the locale $3.UTF-8"; exit 1; }
  export LOCPATH="$work/locale" LANG="$3.UTF-8"
  unset LC_ALL
fi
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

mkdir "$work/root"
site="$work/root/分诊显示"
wine "$tool_exe" demo init "$(windows_path "$site")" >"$work/init.log" 2>&1 ||
  { cat "$work/init.log"; exit 1; }
grep -q -F "demonstration site written to $(windows_path "$site")" "$work/init.log" ||
  fail "demo init did not name the folder: $(cat "$work/init.log")"

# A photo for every doctor: the Windows build writes none of its own.
for card in $(sqlite3 "$site/HIS.db" "select XKH000 from BM_YGBM00 where XKH000 <> ''"); do
  convert -size 60x80 xc:'#3366aa' "BMP3:$site/BMP/$card.bmp"
done

# The settings check reads the site and shows its paths as they are.
status=0
wine "$tool_exe" check-config --config "$(windows_path "$site")" >"$work/check.out" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "check-config on the site ended with $status: $(cat "$work/check.out")"
grep -q -F "Login.INI: $(windows_path "$site")\\Login.INI" "$work/check.out" ||
  fail "check-config did not show the Chinese path of Login.INI: $(head -n 5 "$work/check.out")"

# The display: the log file and the pictures under their Chinese names, the photos read from the
# Chinese photo folder (a window's picture is named in --inspect only once it was read).
ls -A "$work/root" "$site" >"$work/before.list"
status=0
wine "$display_exe" --config "$(windows_path "$site")" \
  --log "$(windows_path "$site")\\显示日志.log" --snapshot "$(windows_path "$site")\\快照" \
  --ticks 1 --inspect >"$work/app.out" 2>"$work/app.err" || status=$?
[ "$status" -eq 0 ] || fail "the display ended with $status: $(tail -n 5 "$work/app.err")"
[ -s "$site/显示日志.log" ] || fail "no log file 显示日志.log in the site folder"
grep -q "start: triage-display" "$site/显示日志.log" 2>/dev/null ||
  fail "the log file holds no start line"
grep -q -F "settings folder $(windows_path "$site")" "$site/显示日志.log" 2>/dev/null ||
  fail "the log does not name the settings folder in Chinese"
for k in 1 2 3 4; do
  [ -s "$site/快照/window-$k.png" ] || fail "no picture of window $k in 快照"
done
grep -q -F "snapshot $(windows_path "$site")\\快照/window-1.png" "$work/app.out" ||
  fail "the display did not name the picture it saved: $(grep snapshot "$work/app.out")"
grep -q -F "\"picture\": \"$(windows_path "$site" | sed 's/\\/\\\\/g')\\\\BMP\\\\" "$work/app.out" ||
  fail "no window shows a photo from the Chinese photo folder"
ls -A "$work/root" "$site" >"$work/after.list"
# Only the log and the picture folder are new: nothing under a garbled name.
new="$(comm -13 <(sort "$work/before.list") <(sort "$work/after.list") | tr '\n' ' ')"
[ "$new" = "快照 显示日志.log " ] || fail "new entries beside the site's files: $new"

# A log file that cannot be opened is refused with its name shown as it was given.
status=0
wine "$display_exe" --config "$(windows_path "$site")" --headless --ticks 0 \
  --log "$(windows_path "$work")\\没有的文件夹\\显示.log" >/dev/null 2>"$work/bad.err" || status=$?
[ "$status" -eq 2 ] || fail "a log in a missing folder ended with $status"
grep -q -F "cannot open the log file $(windows_path "$work")\\没有的文件夹\\显示.log" "$work/bad.err" ||
  fail "the refusal did not name the log file: $(cat "$work/bad.err")"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
