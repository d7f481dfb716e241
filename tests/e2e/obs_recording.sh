#!/usr/bin/env bash
# The real OBS Studio in a private Xvfb, as a streamer sets it up: a scene with a media source
# playing a clip, the Fondilux filter on it with a plate file, a recording started from the
# command line and stopped through obs-websocket a few seconds later; the recording must be
# what fondilux-render makes of the same clip, frame by frame within the codec's tolerance.
# Skips (exit 77) only where OBS cannot start here, with its own words.
set -euo pipefail
render=$1
compare=$2
plugin=$(realpath "$3")
plugin_data=$(realpath "$4")
here=$(dirname "$0")

source "$here/../../scripts/lib/desktop.sh"

work=$(mktemp -d)
obs_pid=""
cleanup() {
  [ -z "$obs_pid" ] || kill "$obs_pid" 2>/dev/null || true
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

step "the clip, its plate and the render's key of it"
"$compare" clip "$work/clip.mkv" "$work/plate.png"
"$render" "$work/clip.mkv" -o "$work/render.mkv" --plate "$work/plate.png" --colour '#2050d0' \
  --codec ffv1 -q

step "a home of OBS's own: profile, scene collection, the plugin, obs-websocket"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
config=$XDG_CONFIG_HOME/obs-studio
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$config/basic/profiles/Fondilux" "$config/basic/scenes" "$work/recordings" \
  "$config/plugins/fondilux-obs/bin/64bit"
ln -s "$plugin" "$config/plugins/fondilux-obs/bin/64bit/fondilux-obs.so"
ln -s "$plugin_data" "$config/plugins/fondilux-obs/data"
# FirstRun true and a LastVersion: not a first start, so no configuration wizard.
cat >"$config/global.ini" <<INI
[General]
FirstRun=true
LastVersion=486539266
EnableAutoUpdates=false
[Basic]
Profile=Fondilux
ProfileDir=Fondilux
SceneCollection=Fondilux
SceneCollectionFile=Fondilux
[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$port
AlertsEnabled=false
AuthRequired=false
INI
cat >"$config/basic/profiles/Fondilux/basic.ini" <<INI
[General]
Name=Fondilux
[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
ColorFormat=I444
ColorSpace=709
ColorRange=Partial
[Output]
Mode=Simple
[SimpleOutput]
FilePath=$work/recordings
RecFormat=mkv
RecQuality=Lossless
RecEncoder=x264
INI
# 0xFFD05020: the render's #2050d0 as OBS keeps colours (alpha, blue, green, red).
cat >"$config/basic/scenes/Fondilux.json" <<JSON
{"name": "Fondilux", "current_scene": "Escena", "current_program_scene": "Escena",
 "scene_order": [{"name": "Escena"}], "transitions": [], "current_transition": "Fade",
 "transition_duration": 300,
 "sources": [
  {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
   "settings": {"is_local_file": true, "local_file": "$work/clip.mkv", "looping": true,
                "restart_on_activate": true, "close_when_inactive": false},
   "filters": [
    {"id": "fondilux_plate_key", "versioned_id": "fondilux_plate_key", "name": "Fondo",
     "settings": {"plate_file": "$work/plate.png", "background": "colour",
                  "colour": $((0xFFD05020))}}]},
  {"id": "scene", "versioned_id": "scene", "name": "Escena",
   "settings": {"id_counter": 1, "custom_size": false,
                "items": [{"name": "Clip", "id": 1, "visible": true, "locked": false,
                           "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0},
                           "rot": 0.0, "align": 5, "bounds_type": 0}]}}]}
JSON

step "OBS, recording at start"
start_desktop
# OBS draws with OpenGL: Mesa's software renderer here.
unset QT_XCB_GL_INTEGRATION
websocket() { timeout 20 python3 "$here/obs_websocket.py" "$port" "$1"; }
obs --collection Fondilux --profile Fondilux --startrecording --disable-updater \
  --disable-shutdown-check >"$work/obs.log" 2>&1 &
obs_pid=$!
answered=false
for _ in $(seq 300); do
  kill -0 "$obs_pid" 2>/dev/null || break
  if websocket GetRecordStatus 2>/dev/null | grep -q '"outputActive": true'; then
    answered=true
    break
  fi
  sleep 0.1
done
if ! $answered; then
  if ! kill -0 "$obs_pid" 2>/dev/null; then
    echo "SKIP: OBS did not start here:"
    grep -iE 'error|fail|unable|could not' "$work/obs.log" | head -n 20 | sed 's/^/  /'
    exit 77
  fi
  fail "OBS did not start recording within 30 s"
fi
grep -q 'fondilux-obs.so' "$work/obs.log" || fail "OBS did not load fondilux-obs.so"
sleep 4
websocket StopRecord >/dev/null || fail "obs-websocket did not take StopRecord"
for _ in $(seq 200); do
  websocket GetRecordStatus | grep -q '"outputActive": false' && break
  sleep 0.1
done
websocket GetRecordStatus | grep -q '"outputActive": false' || fail "the recording did not stop"
kill "$obs_pid"
wait "$obs_pid" 2>/dev/null || true
obs_pid=""

step "the recording against the render's"
recording=$(find "$work/recordings" -type f | head -n1)
[ -n "$recording" ] || fail "no recording in $work/recordings"
# OBS converts its canvas with BT.709 in limited range (its log: "YUV mode: Rec. 709/Partial");
# the file's own tag (bt470bg) is not what it used, so it is decoded as OBS wrote it.
ffmpeg -v error -i "$recording" -vf scale=in_color_matrix=bt709:in_range=tv,format=bgr0 \
  -c:v ffv1 "$work/recording.mkv" || fail "ffmpeg cannot read the recording $recording"
"$compare" compare "$work/recording.mkv" "$work/render.mkv" "$work/clip.mkv" || fail "the recording is not the render's key"
echo "PASS"
