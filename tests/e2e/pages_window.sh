#!/bin/sh
# Every page in the real window under Xvfb, in both themes and once in a narrow window, with a
# project that has a video (with an audio and a subtitle stream) and Japanese and Korean cues with
# translations. The pages are reached through the sidebar as a user reaches them (the buttons
# found through the accessibility bus, clicked through the X server); each page must show its
# heading, read back through the accessibility bus. The screenshots stay in the output folder
# (pages-<theme>-<page>.png, pages-narrow-<page>.png) to be looked at.
#   pages_window.sh <velkora executable> <output folder> <repository>
set -u
repo=$3
. "$repo/tests/e2e/window_support.sh"
make_test_root "$1" "$2/pages-window" vk-pages-window

mkdir -p "$root/media"
printf '1\n00:00:00,500 --> 00:00:02,000\n字幕トラック\n' > "$root/media/track.srt"
video="$root/media/견본 영상 日本.mkv"
ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 \
  -i "$root/media/track.srt" -t 8 -map 0:v -map 1:a -map 2:s -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -c:s srt -metadata:s:a:0 language=jpn -metadata:s:s:0 language=jpn \
  -metadata:s:s:0 title=日本語字幕 "$video" || exit 1
project="$root/media/견본 프로젝트.velkora.json"
/usr/bin/python3 "$repo/tests/e2e/window_project.py" "$video" "$project" || exit 1

# Sidebar label, the heading that shows the page is up, its level; one line per page.
pages='extract|1. 영상 불러오기|자막 추출|1
asr|2. AI 음성인식|AI 음성인식|1
translate|3. 번역|번역|1
workshop|4. 자막 작업실|검색 / 일괄 수정|2
benchmark|ASR 벤치마크|ASR 벤치마크|1
models|모델 관리|모델 관리|1
logs|로그|로그|1
settings|설정|설정|1'

cat > "$root/session.sh" <<'SESSION'
#!/bin/sh
root=$1; out=$2; repo=$3; project=$4; pages=$5
. "$repo/tests/e2e/window_support.sh"
a11y() { /usr/bin/python3 "$repo/tests/e2e/window_a11y.py" "$@"; }
start_window "$root" "$project" || { kill $pid; exit 0; }

# tour <name> <width> <height>: every page, a screenshot of each; "<name> <page>" in visited.txt
# for each page whose heading showed.
tour() {
  echo "$pages" | while IFS='|' read -r id label heading level; do
    # The pointer goes on to the status bar, so no hover or tooltip covers the picture.
    if a11y visit "$label" "$heading" "$level" $(($2 - 40)) $(($3 - 12)); then echo "$1 $id" >> "$root/visited.txt"; fi
    # The page's reads (models, settings, logs) come in after its heading.
    sleep 2
    import -window root -crop "$2x$3+0+0" "$out/pages-$1-$id.png"
  done
}

# The start page shows the light theme unless dark was chosen before; the switch names the other.
if a11y find '다크 모드' > /dev/null; then first=light; second=dark; else first=dark; second=light; fi
tour $first 1280 800
if [ $second = dark ]; then switch='다크 모드'; back='라이트 모드'; else switch='라이트 모드'; back='다크 모드'; fi
xdotool mousemove $(a11y find "$switch") click 1
while ! a11y find "$back" > /dev/null && kill -0 $pid 2>/dev/null; do sleep 0.5; done
a11y find "$back" > /dev/null && echo switched > "$root/switched.txt"
tour $second 1280 800
xdotool windowsize "$win" 1024 700
sleep 1
tour narrow 1024 700
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
SESSION
# A home of its own: the session bus starts the accessibility bus and the keyring there.
export HOME="$root/home" XDG_DATA_HOME="$root/home/.local/share" XDG_CONFIG_HOME="$root/home/.config"
export XDG_CACHE_HOME="$root/home/.cache" XDG_RUNTIME_DIR="$root/home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  sh "$root/session.sh" "$root" "$out" "$repo" "$project" "$pages"

check "the window appeared" test -s "$root/window.txt"
check "the start-up project was loaded" grep -q 'load_project: 완료' "$root/data/logs/app.log"
check "the theme switch changed its label" test -s "$root/switched.txt"
for tour in light dark narrow; do
  for id in $(echo "$pages" | cut -d'|' -f1); do
    check "$tour: $id showed its heading" grep -qx "$tour $id" "$root/visited.txt"
    check "$tour: $id was photographed" test -s "$out/pages-$tour-$id.png"
  done
done
[ -s "$root/problems.txt" ] && cat "$root/problems.txt"
[ $fail -eq 0 ] && echo "all passed" || { echo "pages window test failed"; tail -20 "$root/data/logs/app.log" "$root/stderr.txt" 2>/dev/null; }
exit $fail
