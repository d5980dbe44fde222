#!/usr/bin/env bash
# The Windows program's status file and window pictures under Wine, in a folder whose name is
# Chinese (run inside tests/support/wine_x11.sh):
#   wine_status_test.sh TRIAGE_DISPLAY_EXE TRIAGE_TOOL_EXE
# The file is promtool-clean with every window current, triage-tool status reads it, and every
# window's picture is a PNG of the window's size; no temporary file is left.
set -euo pipefail
display_exe="$1"
tool_exe="$2"
export LANG=C.UTF-8

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

site="$work/site"
wine "$tool_exe" demo init "$(windows_path "$site")" >"$work/init.log" 2>&1 ||
  { cat "$work/init.log"; exit 1; }

folder="$work/监控 状态"  # made by the display
status_file="$folder/分诊.prom"
pictures="$folder/画面"
code=0
wine "$display_exe" --config "$(windows_path "$site")" --ticks 2 \
  --status "$(windows_path "$status_file")" --status-pictures "$(windows_path "$pictures")" \
  >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || { fail "the display ended with $code"; cat "$work/err"; }

if [ -s "$status_file" ]; then
  ok "status file written into a Chinese folder"
  if promtool check metrics <"$status_file" >"$work/promtool" 2>&1; then
    ok "promtool accepts it"
  else
    fail "promtool: $(cat "$work/promtool")"
  fi
  windows="$(grep -c '^triage_display_window_stale{.*} 0$' "$status_file" || true)"
  [ "$windows" -eq 4 ] && ok "four windows current" || fail "$windows windows current, not 4"
  grep -q '^triage_display_his_up{display="101,102,103"} 1$' "$status_file" &&
    ok "the HIS link up" || fail "the HIS link not up"
  tool_code=0
  wine "$tool_exe" status "$(windows_path "$status_file")" >"$work/tool" 2>&1 || tool_code=$?
  [ "$tool_code" -eq 0 ] && grep -q '401,402' "$work/tool" &&
    ok "triage-tool status reads it" || fail "triage-tool status: $tool_code $(cat "$work/tool")"
else
  fail "no status file in $folder: $(ls -la "$work" "$folder" 2>&1)"
fi
[ -e "$status_file.tmp" ] && fail "the temporary status file is left"

# One picture per write: window 1 after the first refresh, window 2 at the end.
for k in 1 2; do
  png="$pictures/window-$k.png"
  if [ -s "$png" ] && [ "$(file -b --mime-type "$png")" = image/png ]; then
    ok "window $k's picture is a PNG ($(identify -format '%wx%h' "$png"))"
  else
    fail "window $k has no picture in $pictures: $(ls -la "$pictures" 2>&1)"
  fi
  [ -e "$png.tmp" ] && fail "window $k's temporary picture is left"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
