# Driving a real X desktop as a person would: a private Xvfb with a window manager, windows found
# by their exact title, keys typed and buttons clicked with xdotool. Sourced, not run.
# The caller sets `work` (a scratch folder) and may define `fail MESSAGE`.

desktop_pids=()
# Windows are found by title, and Qt's own titles ("Open") follow the language.
export LC_ALL=C.UTF-8

# Starts Xvfb on a free display with openbox, and exports DISPLAY and the Qt platform that draws
# there: a QT_QPA_PLATFORM set for headless tests (offscreen) would keep every window off it.
start_desktop() {
  exec {display_fd}>"$work/display"
  Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  desktop_pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || fail "Xvfb did not start"
  export DISPLAY=:$(head -n1 "$work/display")
  export QT_QPA_PLATFORM=xcb
  # Our windows draw without OpenGL. Left to itself Qt's xcb platform loads Mesa's GL driver anyway,
  # which on some machines (llvmpipe on AMD processors) leaks at exit from a module it has already
  # unloaded, where no leak suppression can name it.
  export QT_XCB_GL_INTEGRATION=none
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  desktop_pids+=($!)
  sleep 1
}

stop_desktop() {
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}

# NAME: prints the id of the visible window titled exactly NAME, waiting up to 15 seconds.
wait_window() {
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no window \"$1\""
  echo "$id"
}

# WINDOW-ID SECONDS: whether the window closed within that time.
gone() {
  for _ in $(seq $(($2 * 10))); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# PATH: types the path into the open file dialog's name field and confirms it, again if the
# dialog stays open (keys typed before it was ready, or taken by the completion list).
answer_dialog() {
  local dialog
  dialog=$(wait_window Open)
  # A pointer resting where the completion list opens would pick its entries.
  xdotool mousemove 0 0
  for _ in 1 2 3; do
    # The dialog's own warning about a name that is no file, from a garbled try, goes first.
    if [ "$(xdotool search --onlyvisible --name '^Open$' 2>/dev/null | wc -l)" -gt 1 ]; then
      xdotool key Return
      sleep 0.3
    fi
    xdotool windowactivate --sync "$dialog"
    sleep 0.3
    xdotool key alt+n ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
    gone "$dialog" 1 && return 0
    # The name field's completion list, when it shows, takes the first Enter.
    xdotool key Return
    gone "$dialog" 2 && return 0
  done
  fail "the file dialog did not take $1"
}

# PID: processor ticks the process used in the next second.
ticks_in_a_second() {
  local before
  before=$(awk '{print $14 + $15}' "/proc/$1/stat")
  sleep 1
  echo $(($(awk '{print $14 + $15}' "/proc/$1/stat") - before))
}
