#!/usr/bin/env bash
# The Windows installer in a fresh Wine prefix of its own:  wine_installer_test.sh SETUP VERSION
# A silent install (/S) into a Chinese folder with a status file for the task, then: the files
# of the programs and of the example site, the uninstall entry in the registry, the Start-menu
# entries, the task's XML as the installer wrote it and registered it, the programs'
# resources, and the installed programs run on the installed site. Then a silent uninstall: the
# programs, the entry, the menu and the task gone, the site folder kept.
# Wine's Task Scheduler takes the task by name but keeps neither its triggers, principal,
# restart settings nor actions, and Wine's icacls changes no access list: what the installer
# asks of them is checked in the XML it wrote, not in what Wine made of it.
set -euo pipefail
setup="$1"
version="$2"
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

wineboot -i >/dev/null 2>&1 </dev/null
# Until the prefix's first start has settled, Wine's service manager refuses to start the
# Task Scheduler (its database locked).
wineserver -w
drive="$WINEPREFIX/drive_c"
programs="$drive/分诊显示"
site="$drive/ProgramData/Triage Display/site"
menu="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Triage Display"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TriageDisplay'
task="$drive/windows/system32/tasks/Triage display"
# Without spaces: from bash, Wine quotes an argument with spaces whole, which is not the
# /STATUS="..." form a command window passes.
status_file='C:\状态\display.prom'

# --- Install ----------------------------------------------------------------------------------
status=0
wine "$setup" /S "/STATUS=$status_file" '/D=C:\分诊显示' </dev/null || status=$?
wineserver -w
[ "$status" -eq 0 ] || fail "the installer ended with $status"
for file in triage-display.exe triage-tool.exe triage_his.dll run-display.cmd README.txt \
  triage-display-task.xml uninstall.exe; do
  [ -f "$programs/$file" ] || fail "$file was not installed into C:\\分诊显示"
done
for file in Login.INI Deploy.INI FirstLogin.INI; do
  [ -f "$site/$file" ] || fail "the site has no $file"
done
[ -d "$site/BMP" ] || fail "the site has no photo folder BMP"
iconv -f GBK -t UTF-8 "$site/Login.INI" 2>/dev/null | grep -q '^MRXS=明远医院' ||
  fail "the site's Login.INI is not the example in GBK"
for entry in "Triage display" "Check the settings" "Site folder" "README" "Uninstall"; do
  [ -f "$menu/$entry.lnk" ] || fail "no Start-menu entry $entry"
done

# The uninstall entry, as Settings > Apps reads it.
# (Exported: reg's own output to a pipe turns Chinese into question marks.)
rm -f "$work/entry.reg"
wine reg export "$key" 'Z:'"${work//\//\\}"'\entry.reg' /y >/dev/null 2>&1 </dev/null ||
  fail "no uninstall entry"
iconv -f UTF-16 -t UTF-8 "$work/entry.reg" 2>/dev/null | tr -d '\r' >"$work/entry.txt" || true
for value in '"DisplayName"="Triage display"' "\"DisplayVersion\"=\"$version\"" \
  '"UninstallString"="\"C:\\分诊显示\\uninstall.exe\""' \
  '"QuietUninstallString"="\"C:\\分诊显示\\uninstall.exe\" /S"' \
  '"DisplayIcon"="C:\\分诊显示\\triage-display.exe,0"' \
  '"InstallLocation"="C:\\分诊显示"' '"NoModify"=dword:00000001'; do
  grep -q -F -- "$value" "$work/entry.txt" || fail "the uninstall entry lacks: $value"
done

# The task: the XML written (UTF-16 with its mark, as Task Scheduler takes it), and its name
# registered.
[ "$(head -c 2 "$programs/triage-display-task.xml" | od -An -tx1 | tr -d ' ')" = fffe ] ||
  fail "the task XML is not UTF-16 with its mark"
iconv -f UTF-16 -t UTF-8 "$programs/triage-display-task.xml" >"$work/task.xml"
python3 - "$programs/triage-display-task.xml" "$status_file" <<'PY' || fail "the task XML: see above"
import sys
import xml.etree.ElementTree as ET
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
task = ET.parse(sys.argv[1]).getroot()
status = sys.argv[2]
site = r"C:\ProgramData\Triage Display\site"
def text(path):
    found = task.find(path, ns)
    return None if found is None else found.text
want = {
    "t:Triggers/t:LogonTrigger/t:Enabled": "true",
    "t:Actions/t:Exec/t:Command": r"C:\分诊显示\run-display.cmd",
    "t:Actions/t:Exec/t:Arguments":
        f'--config "{site}" --log "{site}\\display.log" --status "{status}"',
    "t:Actions/t:Exec/t:WorkingDirectory": site,
    "t:Settings/t:RestartOnFailure/t:Interval": "PT1M",
    "t:Settings/t:RestartOnFailure/t:Count": "999",
    "t:Settings/t:MultipleInstancesPolicy": "IgnoreNew",
    "t:Settings/t:ExecutionTimeLimit": "PT0S",
    "t:Principals/t:Principal/t:LogonType": "InteractiveToken",
    "t:Principals/t:Principal/t:RunLevel": "LeastPrivilege",
}
bad = [f"{path}: {text(path)!r}, not {value!r}" for path, value in want.items()
       if text(path) != value]
user = text("t:Principals/t:Principal/t:UserId")
if not user or text("t:Triggers/t:LogonTrigger/t:UserId") != user:
    bad.append(f"the task's account {user!r} is not the log-on trigger's")
for line in bad:
    print("  task:", line)
sys.exit(1 if bad else 0)
PY
[ -f "$task" ] || fail "the task was not registered"

# The installed programs: their resources, the settings check and the restart script on the
# installed site (its keys are placeholders, so both refuse it).
for exe in triage-display.exe triage-tool.exe; do
  python3 "$here/../windows/pe_resources.py" "$programs/$exe" "$version" >"$work/pe.txt" ||
    fail "$(cat "$work/pe.txt")"
done
status=0
wine "$programs/triage-tool.exe" check-config --config 'C:\ProgramData\Triage Display\site' \
  >"$work/check.txt" 2>&1 </dev/null || status=$?
[ "$status" -eq 1 ] || fail "check-config on the installed site ended with $status"
grep -q 'error: Deploy.INI: CredentialKey is not set' "$work/check.txt" ||
  fail "check-config did not read the installed site: $(head -n 5 "$work/check.txt")"
status=0
timeout 120 wine cmd /c 'C:\分诊显示\run-display.cmd' --config 'C:\ProgramData\Triage Display\site' \
  --headless >"$work/run.txt" 2>&1 </dev/null || status=$?
[ "$status" -eq 1 ] || fail "the installed run-display.cmd ended with $status: $(tail -n 3 "$work/run.txt")"
grep -q 'end: exit code 1' "$site/display.log" 2>/dev/null ||
  fail "no display.log in the installed site folder"

# --- Uninstall --------------------------------------------------------------------------------
echo "; the site's own" >>"$site/Login.INI"
status=0
wine "$programs/uninstall.exe" /S </dev/null || status=$?
# The uninstaller runs on from a copy of itself: the prefix settles when it has ended.
wineserver -w
[ "$status" -eq 0 ] || fail "the uninstaller ended with $status"
[ ! -e "$programs" ] || fail "C:\\分诊显示 is still there: $(ls "$programs")"
[ ! -e "$menu" ] || fail "the Start-menu entries are still there"
[ ! -e "$task" ] || fail "the task is still registered"
if wine reg query "$key" >/dev/null 2>&1 </dev/null; then fail "the uninstall entry is still there"; fi
for file in Login.INI Deploy.INI FirstLogin.INI display.log; do
  [ -f "$site/$file" ] || fail "the uninstaller took the site's $file"
done
grep -q "; the site's own" "$site/Login.INI" || fail "the site's Login.INI was replaced"

# A second install keeps the site's settings.
wine "$setup" /S '/D=C:\分诊显示' </dev/null || fail "the second install failed"
wineserver -w
grep -q "; the site's own" "$site/Login.INI" || fail "a second install replaced the site's Login.INI"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
