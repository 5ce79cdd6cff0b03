# Sourced by the tests of the desktop program under Xvfb.

fail=0
check() {  # check <description> <command...>
  desc=$1
  shift
  if "$@"; then echo "ok: $desc"; else echo "FAILED: $desc"; fail=1; fi
}

# No wait here has a time limit of its own: with every core busy anything may take long, and the
# test's own limit (ctest's) ends one that hangs.

# make_test_root <velkora executable> <output folder> <name>: empties the output folder (out) and
# makes a fresh installation folder (root, named after <name>, removed at exit) holding the program.
make_test_root() {
  out=$2
  rm -rf "$out"
  mkdir -p "$out"
  root=$(mktemp -d "/tmp/$3.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  cp "$1" "$root/velkora"
}

# wait_for_window <pid>: prints the id of the program's visible window "벨코라 Velkora" once it
# shows; nothing when the program ends first.
wait_for_window() {
  while kill -0 "$1" 2>/dev/null; do
    id=$(xdotool search --onlyvisible --name '^벨코라 Velkora$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# wait_for_log <file> <pattern>: waits until the file holds a line matching the pattern, or the
# program (pid) has ended.
wait_for_log() {
  while ! grep -q "$2" "$1" 2>/dev/null && kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
}

# start_window <folder> <project>: starts <folder>/velkora with the project (its output in the
# folder's stdout.txt and stderr.txt), writes the id of its window to window.txt there, puts the
# window at the top left corner of the screen and waits until the page has loaded the project.
# Sets pid and win; fails when no window showed.
start_window() {
  "$1/velkora" "$2" > "$1/stdout.txt" 2> "$1/stderr.txt" &
  pid=$!
  win=$(wait_for_window $pid)
  [ -z "$win" ] && return 1
  echo "$win" > "$1/window.txt"
  xdotool windowmove "$win" 0 0
  wait_for_log "$1/data/logs/app.log" 'load_project: 완료'
}
