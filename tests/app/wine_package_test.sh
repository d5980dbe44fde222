#!/usr/bin/env bash
# The zip for Windows, unpacked as an installer would and run from there under Wine (inside
# tests/support/wine_x11.sh):  wine_package_test.sh ZIP
# Its files, their encodings (site files GBK with CRLF, the task in UTF-16), what the README and
# the example files tell, the programs starting from the unpacked folder, the settings check on
# the example site, and the restart script: it runs the display in the site folder with its log
# there, and stops after an exit code that waiting does not mend.
set -euo pipefail
zip_file="$1"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

unzip -q "$zip_file" -d "$work"
folder="$work/triage-display"
for file in triage-display.exe triage-tool.exe triage_his.dll README.txt run-display.cmd \
  triage-display-task.xml site/Login.INI site/Deploy.INI site/FirstLogin.INI; do
  [ -f "$folder/$file" ] || fail "$file is missing"
done
[ -d "$folder/site/BMP" ] || fail "site/BMP is missing"

for file in "$folder"/site/*.INI "$folder/run-display.cmd" "$folder/README.txt"; do
  # Every line ends in CR LF.
  if grep -q -v $'\r$' "$file"; then fail "$(basename "$file") has a line without CR LF"; fi
done
iconv -f GBK -t UTF-8 "$folder/site/Login.INI" >"$work/login.txt" ||
  fail "Login.INI is not GBK"
grep -q '^MRXS=明远医院' "$work/login.txt" || fail "Login.INI has no greeting MRXS=明远医院"
if iconv -f UTF-8 -t UTF-8 "$folder/site/Login.INI" >/dev/null 2>&1; then
  fail "Login.INI reads as UTF-8: its Chinese text is not GBK"
fi
[ "$(head -c 3 "$folder/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
  fail "README.txt has no UTF-8 byte-order mark"
[ "$(head -c 2 "$folder/triage-display-task.xml" | od -An -tx1 | tr -d ' ')" = fffe ] ||
  fail "the task is not UTF-16 (little endian, with its mark)"
iconv -f UTF-16 -t UTF-8 "$folder/triage-display-task.xml" >"$work/task.xml"
grep -q '<RestartOnFailure>' "$work/task.xml" || fail "the task does not restart after a failure"
grep -q -F '<Arguments>--config C:\TriageDisplay\site --log C:\TriageDisplay\site\display.log --status C:\TriageDisplay\status\triage-display.prom</Arguments>' \
  "$work/task.xml" || fail "the task does not pass the site folder, the log and the status file"
# Task Scheduler takes it as it is (Wine's reads no comment before the task).
if wine schtasks /Create /F /TN triage-package-test /XML "$(windows_path "$folder/triage-display-task.xml")" \
  >/dev/null 2>&1 </dev/null; then
  wine schtasks /Delete /F /TN triage-package-test >/dev/null 2>&1 </dev/null || true
else
  fail "schtasks did not take the task XML"
fi
for where in 'Linux: ' 'Windows: '; do
  grep -q "^; *$where" "$work/login.txt" || fail "Login.INI does not say where it lives on $where"
done
iconv -f GBK -t UTF-8 "$folder/site/Deploy.INI" | grep -q 'Windows: Properties > Security' ||
  fail "Deploy.INI does not say how to protect it on Windows"
for told in 'triage-tool demo init' 'Run anyway' 'Unblock-File' 'display.log' 'setup'; do
  grep -q -F "$told" "$folder/README.txt" || fail "README.txt does not mention $told"
done

cd "$folder"
status=0
help="$(wine triage-display.exe --help 2>/dev/null)" || status=$?
[ "$status" -eq 0 ] || fail "triage-display.exe --help ended with $status"
grep -q 'usage: triage-display' <<<"$help" || fail "triage-display.exe --help said: $help"

# The example site's keys are placeholders: the check reads every file, shows the greeting and
# refuses the site until the installation's keys are filled in.
status=0
check="$(wine triage-tool.exe check-config --config "$(windows_path "$folder/site")" 2>&1)" ||
  status=$?
[ "$status" -eq 1 ] || fail "check-config on the example site ended with $status: $check"
grep -q 'greeting "明远医院"' <<<"$check" || fail "check-config did not show the example's greeting: $check"
grep -q 'error: Deploy.INI: CredentialKey is not set' <<<"$check" ||
  fail "check-config did not name the missing installation key: $check"

# Settings the display refuses: the restart script stops at once with their exit code 1
# (headless, so that no error box waits for a hand), and the log in that site folder says why.
cp -r site site-broken
sed -i 's/^INTERVAL=.*\r$/INTERVAL=abc\r/' site-broken/Login.INI
status=0
SECONDS=0
timeout 120 wine cmd /c run-display.cmd --config "$(windows_path "$folder/site-broken")" \
  --headless >"$work/cmd.out" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "run-display.cmd with invalid settings ended with $status"
[ "$SECONDS" -lt 30 ] || fail "run-display.cmd waited to start the display again"
grep -q 'invalid settings' site-broken/display.log 2>/dev/null ||
  fail "no log site-broken\\display.log saying the settings are invalid"

# A demonstration site in a Chinese folder elsewhere, its photos in .\BMP\ of the site: the
# script runs the display there, so the photos are found, and logs into the site folder.
demo="$work/分诊显示"
wine triage-tool.exe demo init "$(windows_path "$demo")" >/dev/null 2>&1 || fail "demo init failed"
LC_ALL=C sed -i 's/^BMPDIR=.*\r$/BMPDIR=.\\BMP\\\r/' "$demo/Login.INI"
for card in $(sqlite3 "$demo/HIS.db" "select XKH000 from BM_YGBM00 where XKH000 <> ''"); do
  convert -size 60x80 xc:'#3366aa' "BMP3:$demo/BMP/$card.bmp"
done
status=0
timeout 120 wine cmd /c run-display.cmd --config "$(windows_path "$demo")" --headless --ticks 1 \
  --inspect >"$work/demo.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "run-display.cmd on the demonstration site ended with $status"
grep -q -F '"picture": ".\\BMP\\' "$work/demo.out" ||
  fail "no photo read from .\\BMP\\ of the site folder: $(grep -o '"picture": "[^"]*"' "$work/demo.out" | sort -u)"
grep -q 'start: triage-display' "$demo/display.log" 2>/dev/null ||
  fail "no log display.log in the demonstration site's folder"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
