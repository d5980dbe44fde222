#!/usr/bin/env bash
# Runs a command on an X server of its own with a Wine prefix set up for the display's windows:
#   wine_x11.sh PREFIX COMMAND [ARG...]
# The prefix (made on first use, then reused) maps 黑体 and 宋体 (SimHei, SimSun) to the
# installed Noto CJK faces, as a Chinese Windows has them, and leaves the windows unmanaged: no
# window manager runs on this server, so Wine places each window exactly where the program asks,
# border included (Wine draws it), and hiding one waits for no window manager's answer. DISPLAY,
# WINEPREFIX and WINEDEBUG are exported to COMMAND; its exit code is the script's.
set -euo pipefail
prefix="$1"
shift
here="$(cd "$(dirname "$0")" && pwd)"

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
# One run at a time per prefix: its Wine server and registry are shared.
exec 9>"$prefix.lock"
flock 9

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  # Ends this prefix's Wine processes, whose service processes would keep our pipes open.
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display number and writes it once it accepts clients.
# -noreset: the test's probes come and go; a server resets when its last client leaves and
# refuses a client that connects meanwhile.
Xvfb -displayfd 3 -screen 0 "${TRIAGE_XVFB_SCREEN:-1920x1080x24}" -nolisten tcp -noreset \
  3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 400); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

wineserver -p >/dev/null 2>&1 </dev/null
if [ ! -f "$prefix/triage-ready" ]; then
  wineboot -i >/dev/null 2>&1 </dev/null
  # Registry files with names outside ASCII are UTF-16 text.
  iconv -f UTF-8 -t UTF-16 "$here/wine_prefix.reg" >"$work/prefix.reg"
  reg_file="$work/prefix.reg"
  wine regedit /S "Z:${reg_file//\//\\}" >/dev/null 2>&1 </dev/null
  touch "$prefix/triage-ready"
fi

status=0
"$@" || status=$?
exit "$status"
