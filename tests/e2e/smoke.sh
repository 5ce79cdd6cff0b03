#!/bin/sh
# Smoke test of the desktop program under Xvfb: it starts, its window appears, the first line of
# its log is the start line, a screenshot is taken; a failed context build ends with exit code 101.
# It starts with the WEBKIT_INSPECTOR_ variables set, which must not open the page to other local
# processes.
#   smoke.sh <velkora executable> <folder for the screenshot>
set -u
exe=$1
out=$2
mkdir -p "$out"
root=$(mktemp -d /tmp/vk-smoke.XXXXXX)
trap 'rm -rf "$root"' EXIT
cp "$exe" "$root/velkora"
. "$(dirname "$0")/window_support.sh"

# Two free loopback ports for the inspector variables to name.
ports=$(/usr/bin/python3 -c '
import socket
held = [socket.socket() for _ in range(2)]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))')

cat > "$root/session.sh" <<'SESSION'
#!/bin/sh
root=$1
out=$2
. "$3/window_support.sh"
http_port=$4
server_port=$5
WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$http_port WEBKIT_INSPECTOR_SERVER=127.0.0.1:$server_port \
  WEBKIT_INSPECTOR_ANY=1 "$root/velkora" > "$root/stdout.txt" 2> "$root/stderr.txt" &
pid=$!
found=$(wait_for_window $pid)
echo "$found" > "$root/window.txt"
if [ -n "$found" ]; then
  # Wait until the page has drawn its title bar with the version (the bridge answered app_info).
  wait_for_log "$root/data/logs/app.log" '\[INFO\] app: '
  xdotool getwindowgeometry "$found" > "$root/geometry.txt"
  # What the running program and its page's process have loaded.
  grep -oE 'lib(curl|ssl|crypto|archive)\.so[.0-9]*' /proc/$pid/maps | sort -u > "$root/network-libs.txt"
  for child in $(pgrep -P $pid); do
    case "$(cat /proc/$child/comm 2>/dev/null)" in
      WebKitWebProces*)
        echo $child >> "$root/page-process.txt"
        tr '\0' '\n' < /proc/$child/environ | grep '^FONTCONFIG_FILE=' >> "$root/page-fonts.txt" ;;
    esac
  done
  sleep 2
  import -window root "$out/velkora-window.png"
  /usr/bin/python3 "$3/inspector_closed.py" $pid $http_port $server_port > "$root/inspector.txt" 2>&1
fi
kill $pid 2>/dev/null
wait $pid 2>/dev/null
exit 0
SESSION
xvfb-run -a -s "-screen 0 1600x1000x24" sh "$root/session.sh" "$root" "$out" "$(dirname "$0")" $ports

check "a window titled \"벨코라 Velkora\" appeared" test -s "$root/window.txt"
check "the window is 1280x800" grep -q 'Geometry: 1280x800' "$root/geometry.txt"
first=$(head -n 1 "$root/data/logs/app.log" 2>/dev/null)
case "$first" in
  [0-2][0-9]:[0-5][0-9]:[0-5][0-9].[0-9][0-9][0-9]"Z [INFO] app: Velkora v0.13.2 시작 (exe: $root)") start_ok=0 ;;
  *) start_ok=1 ;;
esac
check "the first log line is the start line (got: $first)" test $start_ok -eq 0
check "a screenshot was taken" test -s "$out/velkora-window.png"
check "the program runs without libcurl, OpenSSL or libarchive loaded (got: $(cat "$root/network-libs.txt" 2>/dev/null))" \
  test -e "$root/network-libs.txt" -a ! -s "$root/network-libs.txt"
check "the page's process was found" test -s "$root/page-process.txt"
check "the page's process reads the program's font configuration (got: $(cat "$root/page-fonts.txt" 2>/dev/null))" \
  grep -qx "FONTCONFIG_FILE=$root/data/webview/fonts.conf" "$root/page-fonts.txt"
check "the inspector variables open nothing (got: $(cat "$root/inspector.txt" 2>/dev/null))" \
  grep -qx closed "$root/inspector.txt"

VELKORA_TEST_FAIL_CONTEXT=1 "$root/velkora" > /dev/null 2> "$root/ctx-stderr.txt"
code=$?
check "a failed context build ends with exit code 101 (got $code)" test $code -eq 101
check "and says so on standard error" grep -q 'context failed during creation' "$root/ctx-stderr.txt"

[ $fail -eq 0 ] && echo "all passed" || echo "smoke test failed"
exit $fail
