#!/usr/bin/env bash
# One real-window run: starts its own Xvfb, shows the example window at a given place and size
# and checks with xwininfo that the X server has it there.
#   xvfb_window_test.sh EXAMPLE_PROGRAM PICTURE
set -euo pipefail
program="$1"
picture="$2"
left=120 top=80 width=640 height=360

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display number and writes it once it accepts clients.
# -noreset: the test's probes come and go; a server resets when its last client leaves and
# refuses a client that connects meanwhile.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb

"$program" "$left" "$top" "$width" "$height" "$picture" "$work/shown.png" 3000 >"$work/app.log" 2>&1 &
app_pid=$!

info=""
for _ in $(seq 200); do
  if info="$(xwininfo -name ui-example 2>/dev/null)" && grep -q "Map State: IsViewable" <<<"$info"; then
    break
  fi
  info=""
  sleep 0.05
done
[ -n "$info" ] || { echo "the window did not appear"; cat "$work/app.log"; exit 1; }
echo "$info"

value() { awk -F: -v key="$1" '$1 ~ key { gsub(/ /, "", $2); print $2 }' <<<"$info"; }
status=0
check() {
  local got
  got="$(value "$1")"
  if [ "$got" != "$2" ]; then
    echo "FAILED: $1 is '$got', expected $2"
    status=1
  fi
}
check "Absolute upper-left X" "$left"
check "Absolute upper-left Y" "$top"
check "Width" "$width"
check "Height" "$height"

app_status=0
wait "$app_pid" || app_status=$?
app_pid=""
cat "$work/app.log"
[ "$app_status" -eq 0 ] || { echo "FAILED: the example window's own checks (exit $app_status)"; status=1; }
exit "$status"
