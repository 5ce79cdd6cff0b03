# Sourced by the tests of the desktop program under Xvfb.

fail=0
check() {  # check <description> <command...>
  desc=$1
  shift
  if "$@"; then echo "ok: $desc"; else echo "FAILED: $desc"; fail=1; fi
}

# wait_for_window <pid>: prints the id of the program's visible window "벨코라 Velkora" once it
# shows; nothing when the program ends first or a minute passes.
wait_for_window() {
  i=0
  while [ $i -lt 600 ] && kill -0 "$1" 2>/dev/null; do
    id=$(xdotool search --onlyvisible --name '^벨코라 Velkora$' 2>/dev/null | head -n 1)
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
    i=$((i + 1))
  done
}
