#!/usr/bin/env bash
# The real OBS Studio in a private Xvfb, as a streamer sets it up: a scene with a media source
# playing a clip, the Fondilux filter on it with a plate file, a recording started from the
# command line and stopped through obs-websocket a few seconds later; the recording must be
# what fondilux-render makes of the same clip, frame by frame within the codec's tolerance; once
# with frames OBS hands the filter as BGRX, once as I420.
# Skips (exit 77) only where OBS cannot start here, with its own words.
set -euo pipefail
render=$1
compare=$2
plugin=$3
plugin_data=$4

source "$(dirname "$0")/../../scripts/lib/desktop.sh"
source "$(dirname "$0")/../../scripts/lib/obs.sh"

work=$(mktemp -d)
cleanup() {
  stop_obs
  stop_desktop
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/obs.log" ] && tail -n 40 "$work/obs.log" | sed 's/^/  obs: /' >&2
  exit 1
}
step() { echo "- $*"; }
command -v obs >/dev/null || { echo "SKIP: no obs on PATH"; exit 77; }
recording() {
  for _ in $(seq 100); do
    obs_request GetRecordStatus | grep -q "\"outputActive\": $1" && return 0
    sleep 0.1
  done
  fail "the recording's active state did not become $1"
}

start_desktop
"$compare" clip "$work/clip-bgr0.mkv" "$work/plate.png"
# The clip as it is (OBS hands the filter BGRX frames), and as a camera's 4:2:0 in BT.709 (I420).
ffmpeg -v error -i "$work/clip-bgr0.mkv" -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p \
  -c:v ffv1 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv \
  "$work/clip-yuv420p.mkv"
for format in bgr0 yuv420p; do
  clip=$work/clip-$format.mkv
  step "$format: the render's key of the clip"
  "$render" "$clip" -o "$work/render.mkv" --plate "$work/plate.png" --colour '#2050d0' \
    --codec ffv1 -q --overwrite

  step "$format: OBS in a home of its own, recording from the start"
  rm -rf "$work/recordings" "$work/recording.mkv"
  obs_home "$plugin" "$plugin_data" "$clip" "$work/plate.png"
  if ! start_obs --startrecording; then
    status=0
    wait "$obs_pid" || status=$?
    obs_pid=""
    # Once OBS has loaded the plugin, or when it dies of a signal, the fault may be ours.
    [ "$status" -lt 128 ] || fail "OBS died of signal $((status - 128))"
    ! grep -q 'fondilux-obs' "$work/obs.log" || fail "OBS exited ($status) after loading the plugin"
    echo "SKIP: OBS did not start here (exit status $status):"
    grep -iE 'error|fail|unable|could not' "$work/obs.log" | head -n 20 | sed 's/^/  /'
    exit 77
  fi
  grep -q 'fondilux-obs.so' "$work/obs.log" || fail "OBS did not load fondilux-obs.so"
  recording true
  sleep 4
  obs_request StopRecord >/dev/null || fail "obs-websocket did not take StopRecord"
  recording false
  stop_obs

  step "$format: the recording against the render's"
  recording=$(find "$work/recordings" -type f | head -n1)
  [ -n "$recording" ] || fail "no recording in $work/recordings"
  # OBS converts its canvas with BT.709 in limited range (its log: "YUV mode: Rec. 709/Partial");
  # the file's own tag (bt470bg) is not what it used, so it is decoded as OBS wrote it.
  ffmpeg -v error -i "$recording" -vf scale=in_color_matrix=bt709:in_range=tv,format=bgr0 \
    -c:v ffv1 "$work/recording.mkv" || fail "ffmpeg cannot read the recording $recording"
  "$compare" compare "$work/recording.mkv" "$work/render.mkv" "$clip" ||
    fail "the recording is not the render's key"
done
echo "PASS"
