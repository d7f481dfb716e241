#!/usr/bin/env bash
# The whole job as a person does it, on the real program in a real X server with a window
# manager: start, Enter, choose the file, watch the windows, sample with a, stop, start again,
# close the main window during the run, and see the program end with status 0.
set -euo pipefail
fondilux=$1
fixtures=$2

source "$(dirname "$0")/../../scripts/lib/desktop.sh"

work=$(mktemp -d)
app=""
cleanup() {
  [ -z "$app" ] || kill "$app" 2>/dev/null || true
  stop_desktop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  import -window root "${TMPDIR:-/tmp}/fondilux-e2e-failure.png" 2>/dev/null &&
    echo "  screen: ${TMPDIR:-/tmp}/fondilux-e2e-failure.png" >&2
  xdotool search --name . getwindowname %@ 2>/dev/null | sort -u | sed 's/^/  window: /' >&2 || true
  exit 1
}
step() { echo "- $*"; }

start_desktop
cd "$work"
"$fixtures" picture naranjos.jpg
"$fixtures" video clip.avi 30000

# A run keeps the program on the processor (about a third of it, in these tests); idle, it is
# asleep.
running() { [ "$(ticks_in_a_second "$app")" -gt 10 ]; }
idle() { [ "$(ticks_in_a_second "$app")" -lt 5 ]; }

step "start"
"$fondilux" >"$work/fondilux.log" 2>&1 &
app=$!
main=$(wait_window Fondilux)
idle || fail "busy before any video"

step "Enter opens the file dialog; choosing the clip starts the run"
xdotool windowactivate --sync "$main"
xdotool key --window "$main" Return
answer_dialog "$work/clip.avi"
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
answer_dialog "$work/clip.avi"
running || fail "no run after starting again"

step "closing the main window during the run ends the program with status 0"
wmctrl -c Fondilux
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "still alive after closing the main window"
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || { cat "$work/fondilux.log" >&2; fail "exit status $status"; }
echo "1 passed, 0 failed"
