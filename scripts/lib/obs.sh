# OBS Studio as a streamer has it set up, in a home of its own: a profile, a scene collection with
# a media source and the Fondilux filter on it, the plugin from the build, and obs-websocket on a
# free port to drive it. Sourced, after desktop.sh, not run. The caller sets `work` and defines
# `fail MESSAGE`.

obs_pid=""

# PLUGIN DATA CLIP PLATE: writes the home under $work/home and points HOME there. The scene's
# media source plays CLIP in a loop, keyed against PLATE over #2050d0; recordings go, losslessly,
# to $work/recordings.
obs_home() {
  local plugin data clip plate config
  plugin=$(realpath "$1")
  data=$(realpath "$2")
  clip=$3
  plate=$4
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
  config=$XDG_CONFIG_HOME/obs-studio
  obs_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$config/basic/profiles/Fondilux" "$config/basic/scenes" "$work/recordings" \
    "$config/plugins/fondilux-obs/bin/64bit"
  ln -sf "$plugin" "$config/plugins/fondilux-obs/bin/64bit/fondilux-obs.so"
  ln -sfn "$data" "$config/plugins/fondilux-obs/data"
  # FirstRun true and a LastVersion: not a first start, so no configuration wizard.
  cat >"$config/global.ini" <<INI
[General]
FirstRun=true
LastVersion=486539266
Language=es-ES
EnableAutoUpdates=false
[Basic]
Profile=Fondilux
ProfileDir=Fondilux
SceneCollection=Fondilux
SceneCollectionFile=Fondilux
[OBSWebSocket]
FirstLoad=false
ServerEnabled=true
ServerPort=$obs_port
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
  # 0xFFD05020: #2050d0 as OBS keeps colours (alpha, blue, green, red).
  cat >"$config/basic/scenes/Fondilux.json" <<JSON
{"name": "Fondilux", "current_scene": "Escena", "current_program_scene": "Escena",
 "scene_order": [{"name": "Escena"}], "transitions": [], "current_transition": "Fade",
 "transition_duration": 300,
 "sources": [
  {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
   "settings": {"is_local_file": true, "local_file": "$clip", "looping": true,
                "restart_on_activate": true, "close_when_inactive": false},
   "filters": [
    {"id": "fondilux_plate_key", "versioned_id": "fondilux_plate_key", "name": "Fondo",
     "settings": {"plate_file": "$plate", "background": "colour",
                  "colour": $((0xFFD05020))}}]},
  {"id": "scene", "versioned_id": "scene", "name": "Escena",
   "settings": {"id_counter": 1, "custom_size": false,
                "items": [{"name": "Clip", "id": 1, "visible": true, "locked": false,
                           "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0},
                           "rot": 0.0, "align": 5, "bounds_type": 0}]}}]}
JSON
}

# REQUEST [DATA-JSON]: obs-websocket's answer, as JSON.
obs_request() {
  timeout 20 python3 "$(dirname "${BASH_SOURCE[0]}")/obs_websocket.py" "$obs_port" "$@"
}

# OBS-OPTIONS…: starts OBS on the desktop and waits up to 30 s for obs-websocket to answer.
# Returns 1, OBS's log in $work/obs.log, when OBS exits first.
start_obs() {
  # OBS draws with OpenGL: Mesa's software renderer here.
  env -u QT_XCB_GL_INTEGRATION obs --collection Fondilux --profile Fondilux --disable-updater \
    --disable-shutdown-check "$@" >"$work/obs.log" 2>&1 &
  obs_pid=$!
  for _ in $(seq 300); do
    kill -0 "$obs_pid" 2>/dev/null || return 1
    obs_request GetVersion >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "obs-websocket did not answer within 30 s"
}

stop_obs() {
  [ -z "$obs_pid" ] || kill "$obs_pid" 2>/dev/null || true
  [ -z "$obs_pid" ] || wait "$obs_pid" 2>/dev/null || true
  obs_pid=""
}
