#!/usr/bin/env bash
# The Windows program under Wine on a real X server (run inside tests/support/wine_x11.sh):
#   wine_display_test.sh TRIAGE_DISPLAY_EXE TRIAGE_TOOL_EXE
# On the demonstration site: the windows at the places the layout rules give in MODE 0 and 1
# (found with xdotool, measured with xwininfo), a snapshot of every window whose text lies inside
# its labels, one em per line from the label's top; a second instance bringing the first one's
# main window to the top; a box closing itself after TSSJ seconds with nobody at the screen;
# closing another window hides it, closing the main window ends the
# program with exit code 0.
set -euo pipefail
display_exe="$1"
tool_exe="$2"

work="$(mktemp -d)"
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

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
ini="$site/Login.INI"

# Sets KEY=VALUE in Login.INI ([FZ] is its last section, so a new key goes at the end).
set_key() {
  if grep -q "^$1=" "$ini"; then
    sed -i "s/^$1=.*\$/$1=$2\r/" "$ini"
  else
    printf '%s=%s\r\n' "$1" "$2" >>"$ini"
  fi
}

# Polls `command` every 0.2 s for at most `seconds`; true as soon as it succeeds.
poll() {
  local seconds="$1"
  shift
  local end=$((SECONDS + seconds))
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The id of the viewable window titled "…(k)", or nothing.
window_id() { xdotool search --onlyvisible --name "\\($1\\)\$" 2>/dev/null | head -n1; }
# "left top width height" of a window id, by xwininfo.
geometry_of() {
  xwininfo -id "$1" | awk -F: '
    /Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    / Width:/ { w = $2 } / Height:/ { h = $2 }
    END { gsub(/ /, "", x); gsub(/ /, "", y); gsub(/ /, "", w); gsub(/ /, "", h); print x, y, w, h }'
}
geometry_is() {
  local id
  id="$(window_id "$1")"
  [ -n "$id" ] && [ "$(geometry_of "$id")" = "$2" ]
}
# The display's window on top: xwininfo lists the root's children top-most first.
top_window() {
  xwininfo -root -tree | grep -o -E '0x[0-9a-f]+ "[^"]*\([0-9]+\)"' | head -n1 | cut -d' ' -f1
}
is_top() { [ "$(top_window)" = "$(printf '0x%x' "$1")" ]; }

start_display() {
  wine "$display_exe" --config "$(windows_path "$site")" "$@" >"$work/app.out" 2>"$work/app.err" &
  app_pid=$!
}
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
hidden() { [ -z "$(window_id "$1")" ]; }
# Waits for the running display to end; its exit code, or 124 after `seconds`.
wait_display() {
  local seconds="$1" status=0
  if ! poll "$seconds" ended; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    return 124
  fi
  wait "$app_pid" || status=$?
  app_pid=""
  return "$status"
}
# Closes window k as a user does: a click into it brings it forward, then Alt+F4.
close_window() {
  local id
  id="$(window_id "$1")"
  [ -n "$id" ] || return 1
  read -r x y w h <<<"$(geometry_of "$id")"
  xdotool mousemove $((x + w / 2)) $((y + h - 10)) click 1
  sleep 0.3
  xdotool key alt+F4
}

# --- The places of the windows ---------------------------------------------------------------
# MODE 0: four quarters of the FBLX x FBLY tile; MODE 1: FBLX x FBLY each, five columns and
# two rows from (SX, SY) by slot (slot 9 is column 4 of row 0). With FBLAUTO N the windows keep
# their border, and the outer rectangle is what the rules set.
check_places() {
  local what="$1"
  shift
  local k=0
  for want in "$@"; do
    k=$((k + 1))
    if poll 60 geometry_is "$k" "$want"; then
      ok "$what: window $k at $want"
    else
      local id
      id="$(window_id "$k")"
      fail "$what: window $k is at '${id:+$(geometry_of "$id")}', expected $want"
    fi
  done
}

set_key FBLAUTO N
set_key MODE 0
set_key FBLX 1024
set_key FBLY 768
start_display
check_places "MODE 0" "0 0 512 384" "512 0 512 384" "0 384 512 384" "512 384 512 384"

# Closing window 3 hides it and leaves the others; a second instance raises the main window;
# closing the main window ends the program with 0.
close_window 3
if poll 30 hidden 3; then
  ok "window 3 hidden when closed"
else
  fail "window 3 still shown after closing it"
fi
for k in 1 2 4; do [ -n "$(window_id "$k")" ] || fail "window $k went with window 3"; done
kill -0 "$app_pid" 2>/dev/null || fail "the program ended when window 3 was closed"

main_id="$(window_id 1)"
other_id="$(window_id 4)"
xdotool windowraise "$other_id"
poll 30 is_top "$other_id" || fail "window 4 could not be brought to the top"
# The second start shows its box on the screen; a click into it and Enter close it, then it
# raises the first instance's main window and ends with 0.
wine "$display_exe" --config "$(windows_path "$site")" --inspect >"$work/second.out" 2>&1 &
second_pid=$!
box_id() { xdotool search --onlyvisible --name '^注意$' 2>/dev/null | head -n1; }
box_shown() { [ -n "$(box_id)" ]; }
box_gone() { [ -z "$(box_id)" ]; }
if poll 60 box_shown; then
  ok "the second instance shows its box"
  read -r x y w h <<<"$(geometry_of "$(box_id)")"
  xdotool mousemove $((x + w / 2)) $((y + 10)) click 1
  sleep 0.3
  xdotool key Return
else
  fail "the second instance shows no box"
fi
status=0
wait "$second_pid" || status=$?
[ "$status" -eq 0 ] || fail "the second instance ended with $status"
grep -q '应用程序正在运行!' "$work/second.out" || fail "the second instance said: $(cat "$work/second.out")"
if poll 30 is_top "$main_id"; then
  ok "a second instance brought the main window to the top"
else
  fail "window $(top_window) is on top, the main window is $(printf '0x%x' "$main_id")"
fi

# With TSSJ 2 nobody needs to answer the box: a second start's box closes itself after about
# 2 s as if OK had been pressed, and the start ends as after OK.
set_key TSSJ 2
wine "$display_exe" --config "$(windows_path "$site")" >"$work/third.out" 2>&1 &
third_pid=$!
if poll 60 box_shown; then
  shown_at=$SECONDS
  if poll 30 box_gone; then
    ok "a box closed itself after $((SECONDS - shown_at)) s with nobody at the screen"
  else
    fail "the box of TSSJ 2 was still open after 30 s"
  fi
else
  fail "the third instance shows no box"
fi
status=0
wait "$third_pid" || status=$?
[ "$status" -eq 0 ] || fail "the start whose box closed itself ended with $status"
set_key TSSJ 30

close_window 1
status=0
wait_display 60 || status=$?
if [ "$status" -eq 0 ]; then ok "closing the main window ended the program with 0"; else
  fail "closing the main window: exit code $status"
  cat "$work/app.err"
fi

set_key MODE 1
set_key FBLX 384
set_key FBLY 216
set_key SX 10
set_key SY 20
set_key XSPH3 5
set_key XSPH4 9
start_display
check_places "MODE 1" "10 20 384 216" "394 20 384 216" "10 236 384 216" "1546 20 384 216"
close_window 1
wait_display 60 || fail "MODE 1: closing the main window: exit code $?"

# --- An outage of the HIS: the doctors' schedule table renamed for 30 s ---------------------
# With TSSJ 30 the boxes close by themselves; no box holds a tick, so every window is good again
# within a few ticks of the table coming back, and each shows one box pair at most.
cp "$ini" "$work/Login.INI.before-outage"
set_key TSSJ 30
set_key INTERVAL 1
outage_log="$work/outage.log"
his="$site/HIS.db"
start_display --log "$(windows_path "$outage_log")"
check_places "MODE 1 before the outage" "10 20 384 216" "394 20 384 216" "10 236 384 216" \
  "1546 20 384 216"
sleep 4
sqlite3 "$his" 'ALTER TABLE SF_YSGHHB RENAME TO SF_YSGHHB_away;'
sleep 30
boxes_shown="$(xdotool search --onlyvisible --name '^显示系统\[' 2>/dev/null | wc -l)"
if [ -n "${OUTAGE_PICTURE:-}" ]; then import -window root "$OUTAGE_PICTURE" || true; fi
sqlite3 "$his" 'ALTER TABLE SF_YSGHHB_away RENAME TO SF_YSGHHB;'
back_at=$SECONDS
recovered() { [ "$(grep -c 'refresh good again' "$outage_log" 2>/dev/null)" -ge 4 ]; }
if poll 30 recovered; then
  ok "all four windows good again $((SECONDS - back_at)) s after the table came back"
else
  fail "windows good again after 30 s: $(grep -c 'refresh good again' "$outage_log")"
fi
[ "$boxes_shown" -le 4 ] && ok "$boxes_shown boxes on the screen during the outage" ||
  fail "$boxes_shown boxes on the screen at once during the outage (at most one a window)"
for k in 1 2 3 4; do
  pairs="$(grep -c "\[window $k\] box \[" "$outage_log" || true)"
  [ "$pairs" -le 2 ] && [ "$pairs" -ge 1 ] && ok "window $k: $pairs boxes in the outage" ||
    fail "window $k: $pairs boxes in the outage (one pair at most)"
done
close_window 1
wait_display 60 || fail "outage: closing the main window: exit code $?"
cp "$work/Login.INI.before-outage" "$ini"

# --- Snapshots: text inside its labels -------------------------------------------------------
# The components of the last --inspect line, as "name kind left top width height em lines" for
# every text that shows: the labels of the page on screen (or the greeting when none is), in
# window coordinates; em is the font's pixel size at 96 dots per inch.
texts_shown() {
  jq -r --argjson k "$1" '
    .windows[] | select(.window == $k) | .page.ShownPage as $page
    | (reduce .components[] as $c ({}; .[$c.name] = $c)) as $by
    | def x($n): if $n == null then 0 else $by[$n].left + x($by[$n].parent) end;
      def y($n): if $n == null then 0 else $by[$n].top + y($by[$n].parent) end;
      def shown($n): $n == null or ($by[$n].width > 0 and $by[$n].height > 0 and shown($by[$n].parent));
    .components[]
    | select((.kind == "label" or (.kind == "richedit" and $page == 0)) and (.caption // "") != "")
    | select(shown(.name))
    | "\(.name) \(.kind) \(x(.name)) \(y(.name)) \(.width) \(.height) \((.font.size * 96 / 72 + 0.5) | floor) \(.caption | split("\r") | length)"'
}
white_in() {  # white pixels of picture $1 inside WxH+X+Y $2
  convert "$1" -crop "$2" +repage -fill black +opaque white -format '%[fx:round(mean*w*h)]' info:
}
ink_box() {  # "width height left top" of the white pixels of picture $1 inside WxH+X+Y $2
  convert "$1" -crop "$2" +repage -fill black +opaque white -format '%@' info: 2>/dev/null |
    sed -E 's/^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$/\1 \2 \3 \4/'
}

check_snapshots() {
  local what="$1" shots="$work/shots-$1"
  local status=0
  wine "$display_exe" --config "$(windows_path "$site")" --ticks "$2" --inspect \
    --snapshot "$(windows_path "$shots")" >"$work/ticks.out" 2>"$work/ticks.err" || status=$?
  [ "$status" -eq 0 ] || { fail "$what: --snapshot run ended with $status"; cat "$work/ticks.err"; }
  grep '^{' "$work/ticks.out" | tail -n1 >"$work/last.json"
  for k in 1 2 3 4; do
    local png="$shots/window-$k.png"
    [ -f "$png" ] || { fail "$what: no snapshot of window $k"; continue; }
    local masked="$work/masked.png" draws=() count=0
    cp "$png" "$masked"
    while read -r name kind left top width height em lines; do
      count=$((count + 1))
      local area="${width}x${height}+${left}+${top}"
      draws+=(-draw "rectangle $left,$top $((left + width - 1)),$((top + height - 1))")
      read -r iw ih ix iy <<<"$(ink_box "$png" "$area")"
      if [ "${iw:-0}" -eq 0 ] || [ "$(white_in "$png" "$area")" -eq 0 ]; then
        fail "$what: window $k $name shows no text"
        continue
      fi
      # The first line's ink starts in the top part of its em box; the last line's ends inside
      # the box of the last line (a label's lines do not wrap) and inside the label.
      local bottom=$((iy + ih)) limit=$((lines * em))
      [ "$kind" = richedit ] && limit="$height"
      [ "$limit" -gt "$height" ] && limit="$height"
      if [ "$iy" -le $((em / 4)) ] && [ "$bottom" -le "$limit" ]; then
        ok "$what: window $k $name ink rows $iy..$((bottom - 1)) within $lines line(s) of $em"
      else
        fail "$what: window $k $name ink rows $iy..$((bottom - 1)), its $lines line(s) of $em pixels end at $limit"
      fi
    done < <(texts_shown "$k" <"$work/last.json")
    [ "$count" -gt 0 ] || fail "$what: window $k shows no text at all"
    # Nothing white outside the texts' rectangles.
    local outside
    outside="$(convert "$masked" -fill black "${draws[@]}" -fill black +opaque white \
      -format '%[fx:round(mean*w*h)]' info:)"
    [ "$outside" -eq 0 ] || fail "$what: window $k has $outside white pixels outside its texts"
  done
}

check_snapshots mode1 3
set_key MODE 0
set_key FBLAUTO Y
set_key XSPH3 3
set_key XSPH4 4
# Start-up (the greeting), then the pages the first ticks turn to: the doctor and the queue.
for ticks in 0 1 2 3; do check_snapshots "mode0-tick$ticks" "$ticks"; done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
