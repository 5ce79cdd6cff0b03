#!/bin/sh
# The title bar in the real window under a window manager (openbox in Xvfb), pressed through the X
# server as a user presses it: a drag moves the window; a click leaves it where it is and lets the
# pointer go; a double click on the empty bar maximises and a second one restores, and neither
# leaves the window stuck to the pointer; the maximise button leaves no tooltip behind. Screenshots
# in titlebar-window/ of the output folder.
#   titlebar_window.sh <velkora executable> <output folder> <repository>
set -u
repo=$3
. "$repo/tests/e2e/window_support.sh"
make_test_root "$1" "$2/titlebar-window" vk-titlebar-window

project="$root/media/제목 표시줄.velkora.json"
mkdir -p "$root/media"
cat > "$project" <<'JSON'
{"schema_version": 1, "name": "제목 표시줄", "created_at_ms": 1700000000000, "updated_at_ms": 1700000000000,
 "video": null, "source_language": "ja", "target_language": "ko",
 "cues": [{"id": 1, "start_ms": 0, "end_ms": 1500, "text": "こんにちは", "translation": "안녕하세요", "speaker": null}]}
JSON

cat > "$root/session.sh" <<'SESSION'
#!/bin/sh
root=$1; out=$2; repo=$3; project=$4
. "$repo/tests/e2e/window_support.sh"
log() { echo "$*" >> "$root/results.txt"; }
# "x y width height" of the window as the X server has it.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  echo "$X $Y $WIDTH $HEIGHT"
}
maximised() { xprop -id "$win" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
# Waits until the window's geometry has stayed the same for a second and prints it.
settled() {
  last=$(geometry)
  while :; do
    sleep 1
    now=$(geometry)
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "$now"
}
# The pointer goes elsewhere and back: a window stuck to it follows.
wander() {
  xdotool mousemove 900 620
  sleep 0.5
  xdotool mousemove 1200 900
  sleep 0.5
}

openbox > "$root/openbox.txt" 2>&1 &
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.2; done
start_window "$root" "$project" || { kill $pid; exit 0; }
xdotool windowsize "$win" 1280 800
xdotool windowmove "$win" 100 100
start=$(settled)
log "start $start"
# The page has drawn its title bar once the version is shown beside the title.
until grep -q 'app_info\|\[INFO\] app: ' "$root/data/logs/app.log" 2>/dev/null; do sleep 0.2; done
sleep 2

# A drag on the empty part of the bar moves the window by as much as the pointer moved.
xdotool mousemove 700 117 mousedown 1
sleep 0.5
xdotool mousemove 750 147
sleep 0.5
xdotool mousemove 800 167
sleep 0.5
xdotool mouseup 1
log "dragged $(settled)"

# A click, let go at once, must not leave the window following the pointer.
now=$(geometry)
set -- $now
xdotool mousemove $(($1 + 600)) $(($2 + 17)) click 1
sleep 1
wander
log "clicked $now -> $(settled)"

# A double click on the empty bar maximises; the pointer moves freely afterwards.
now=$(geometry)
set -- $now
xdotool mousemove $(($1 + 600)) $(($2 + 17)) click --repeat 2 --delay 120 1
sleep 1
wander
if maximised; then log "double-clicked maximised $(settled)"; else log "double-clicked not-maximised $(settled)"; fi
import -window root "$out/titlebar-maximised.png"

# A second double click restores it, and again nothing follows the pointer.
xdotool mousemove 600 17 click --repeat 2 --delay 120 1
sleep 1
wander
if maximised; then log "restored maximised $(settled)"; else log "restored not-maximised $(settled)"; fi
import -window root "$out/titlebar-restored.png"

# The maximise button, hovered until its tooltip shows, then clicked: after maximising no empty
# tooltip box is left where the button was.
now=$(geometry)
set -- $now
bx=$(($1 + $3 - 46 - 23)); by=$(($2 + 17))
xdotool mousemove $bx $by
sleep 2
xdotool click 1
sleep 3
import -window root "$out/titlebar-after-maximise-button.png"
# Visible windows of the program other than its own main window (the tooltip is one).
for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
  [ "$w" = "$win" ] && continue
  eval "$(xdotool getwindowgeometry --shell "$w")"
  log "other-window $X $Y $WIDTH $HEIGHT"
done
if maximised; then log "button maximised"; else log "button not-maximised"; fi
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
SESSION
xvfb-run -a -s "-screen 0 1600x1000x24" sh "$root/session.sh" "$root" "$out" "$repo" "$project"
cat "$root/results.txt" 2>/dev/null

result() { grep "^$1 " "$root/results.txt" 2>/dev/null | head -n 1 | cut -d' ' -f2-; }
check "the window appeared" test -s "$root/window.txt"
start=$(result start)
set -- $start
check "a drag on the bar moved the window with the pointer" test "$(result dragged)" = "$(($1 + 100)) $(($2 + 50)) $3 $4"
clicked=$(result clicked)
check "a click on the bar left the window where it was ($clicked)" test "${clicked%% -> *}" = "${clicked##* -> }"
check "a double click on the bar maximised the window" grep -q '^double-clicked maximised 0 0 1600 1000$' "$root/results.txt"
check "a second double click restored it where it was" test "$(result restored)" = "not-maximised ${clicked##* -> }"
check "the maximise button maximised the window" grep -q '^button maximised$' "$root/results.txt"
check "no other window (an empty tooltip) was left on screen" test -z "$(result other-window)"

[ $fail -eq 0 ] && echo "all passed" || { echo "title bar window test failed"; tail -20 "$root/data/logs/app.log" "$root/stderr.txt" 2>/dev/null; }
exit $fail
