#!/bin/sh
# The application frame in the real window under Xvfb: started with a project on the command line
# it shows the workshop entry and the project; a screenshot in each theme (the switch clicked
# through the X server); a video dragged from another window and dropped onto it becomes the
# project's video and is autosaved.
#   frame_window.sh <velkora executable> <folder for the screenshots> <repository>
set -u
exe=$1
out=$2
repo=$3
mkdir -p "$out"
root=$(mktemp -d /tmp/vk-frame-window.XXXXXX)
trap 'rm -rf "$root"' EXIT
cp "$exe" "$root/velkora"
. "$repo/tests/e2e/window_support.sh"

mkdir -p "$root/media/드롭 폴더"
video="$root/media/드롭 폴더/드롭 영상 1.mp4"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x180:rate=10 -f lavfi -i sine=frequency=440 -t 2 \
  -pix_fmt yuv420p -shortest "$video" || exit 1
project="$root/media/한국어 日本語 프로젝트.velkora.json"
cat > "$project" <<'JSON'
{
  "schema_version": 1,
  "name": "한국어 日本語 프로젝트 — 아주 긴 이름이 잘리는지 보기 위한 프로젝트",
  "created_at_ms": 1700000000000,
  "updated_at_ms": 1700000000000,
  "video": null,
  "source_language": "ja",
  "target_language": "ko",
  "cues": [
    {"id": 1, "start_ms": 0, "end_ms": 1500, "text": "こんにちは、世界", "translation": "안녕하세요, 세계", "speaker": null}
  ]
}
JSON

cat > "$root/session.sh" <<'SESSION'
#!/bin/sh
root=$1; out=$2; repo=$3; video=$4; project=$5
. "$repo/tests/e2e/window_support.sh"
start_window "$root" "$project" || { kill $pid; exit 0; }
sleep 2
import -window root -crop 1280x800+0+0 "$out/frame-window-first.png"
# The theme switch: the last control of the sidebar.
xdotool mousemove 100 770 click 1
# Away from the switch, so its tooltip does not cover the picture.
xdotool mousemove 700 400
sleep 1.5
import -window root -crop 1280x800+0+0 "$out/frame-window-switched.png"

# A video dragged from a window of its own onto the page.
state="$root/drag-state.txt"
/usr/bin/python3 "$repo/tests/e2e/drag_source.py" 1350 100 "$state" "$video" &
src=$!
while ! grep -q shown "$state" 2>/dev/null && kill -0 $src 2>/dev/null; do sleep 0.1; done
sleep 0.5
xdotool mousemove 1450 200 mousedown 1
sleep 0.2
xdotool mousemove 1420 210
while ! grep -q begun "$state" 2>/dev/null && kill -0 $src 2>/dev/null; do xdotool mousemove 1400 220; sleep 0.1; done
xdotool mousemove 600 400
sleep 0.5
xdotool mousemove 610 410
sleep 0.5
import -window root -crop 1280x800+0+0 "$out/frame-window-dragging.png"
xdotool mouseup 1
wait_for_log "$root/data/logs/app.log" 'probe_video: 완료'
sleep 3
import -window root -crop 1280x800+0+0 "$out/frame-window-dropped.png"
kill $src 2>/dev/null
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
SESSION
xvfb-run -a -s "-screen 0 1600x1000x24" sh "$root/session.sh" "$root" "$out" "$repo" "$video" "$project"

log="$root/data/logs/app.log"
check "the window appeared" test -s "$root/window.txt"
check "the start-up project was loaded" grep -q 'load_project: 완료' "$log"
check "screenshots in both themes were taken" test -s "$out/frame-window-first.png" -a -s "$out/frame-window-switched.png"
check "the drop was logged with the video's name" grep -q 'ui:drop: 파일 1개 드롭: 드롭 영상 1.mp4' "$log"
check "the dropped video was probed" grep -q 'probe_video: 완료' "$log"
recovery="$root/data/recovery/autosave.velkora.json"
check "the project with its new video was autosaved" grep -q '"file_name": "드롭 영상 1.mp4"' "$recovery"
check "the autosave kept the opened project's name and cues" grep -q 'こんにちは、世界' "$recovery"

[ $fail -eq 0 ] && echo "all passed" || { echo "frame window test failed"; tail -20 "$log" "$root/stderr.txt" 2>/dev/null; }
exit $fail
