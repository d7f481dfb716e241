#!/usr/bin/env bash
# The whole job as a person does it, on the real program in a real X server with a window
# manager: start, Enter, choose the file, watch the windows, sample with a, stop, start again,
# close the main window during the run, and see the program end with status 0.
set -euo pipefail
fondilux=$1
fixtures=$2

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  xdotool search --name . getwindowname %@ 2>/dev/null | sort -u | sed 's/^/  window: /' >&2 || true
  exit 1
}
step() { echo "- $*"; }

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

cd "$work"
"$fixtures" picture naranjos.jpg
"$fixtures" video clip.avi 30000

wait_window() {  # NAME: the id of the window titled exactly NAME
  local id=""
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || fail "no window \"$1\""
  echo "$id"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$app/stat"; }
ticks_in_a_second() {
  local before
  before=$(cpu_ticks)
  sleep 1
  echo $(($(cpu_ticks) - before))
}
# A run keeps the program on the processor (about a third of it, in these tests); idle, it is
# asleep.
running() { [ "$(ticks_in_a_second)" -gt 10 ]; }
idle() { [ "$(ticks_in_a_second)" -lt 5 ]; }
gone() {  # WINDOW-ID SECONDS: whether the window closed within that time
  for _ in $(seq $(($2 * 10))); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
answer_dialog() {
  local dialog
  dialog=$(wait_window Open)
  xdotool windowactivate --sync "$dialog"
  sleep 0.3
  xdotool type --delay 5 "$work/clip.avi"
  xdotool key Return
  # The name field's completion list, when it shows, takes the first Enter.
  gone "$dialog" 1 || xdotool key Return
  gone "$dialog" 5 || fail "the file dialog did not take the clip"
}

step "start"
"$fondilux" >"$work/fondilux.log" 2>&1 &
app=$!
main=$(wait_window Fondilux)
idle || fail "busy before any video"

step "Enter opens the file dialog; choosing the clip starts the run"
xdotool windowactivate --sync "$main"
xdotool key --window "$main" Return
answer_dialog
for window in Entrada Diferencia Salida; do wait_window "$window" >/dev/null; done
running || fail "no run after choosing the clip"

step "a in Entrada samples the frame into pic2.png and shows Modelo"
input=$(wait_window Entrada)
xdotool windowactivate --sync "$input"
xdotool key --window "$input" a
for _ in $(seq 100); do [ -f pic2.png ] && break; sleep 0.1; done
[ -f pic2.png ] || fail "no pic2.png after a"
wait_window Modelo >/dev/null
sleep 0.2
frame=$("$fixtures" frame-of clip.avi pic2.png) || fail "pic2.png is no frame of the clip"
echo "  pic2.png is frame $frame"

step "Parar vídeo ends the run"
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" 152 176 click 1
sleep 0.5
idle || fail "still running after Parar vídeo"

step "Abrir vídeo starts a new run"
xdotool windowactivate --sync "$main"
xdotool mousemove --window "$main" 152 136 click 1
answer_dialog
running || fail "no run after starting again"

step "closing the main window during the run ends the program with status 0"
wmctrl -c Fondilux
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "still alive after closing the main window"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$work/fondilux.log" >&2; fail "exit status $status"; }
echo "1 passed, 0 failed"
