#!/usr/bin/env bash
# scripts/parts on local job slots: a clip with sound keyed in three parts at once and joined is
# what one run writes, frame for frame and sample for sample.
set -euo pipefail
render=$1
script=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A still scene that a box crosses, with a tone.
ffmpeg -v error -f lavfi -i "testsrc2=s=96x64:r=1:d=1" -f lavfi -i "color=c=0x202020:s=16x32:r=25:d=3" \
  -f lavfi -i "sine=duration=3" \
  -filter_complex "[0:v]fps=25,trim=duration=3,loop=-1:1[scene];[scene][1:v]overlay=x='t*30':y=16" \
  -c:v ffv1 -c:a flac -shortest clip.mkv
"$render" clip.mkv --plate-only --save-plate plate.png -q
"$render" clip.mkv -o one-run.mkv --plate plate.png --colour green --codec ffv1 -q
FONDILUX_RENDER=$render bash "$script" clip.mkv parts.mkv 3 --colour green --codec ffv1

frames() { ffmpeg -v error -i "$1" -map 0:v -f framemd5 - | grep -v '^#'; }
sound() { ffmpeg -v error -i "$1" -map 0:a -c copy -f md5 -; }
[ "$(frames parts.mkv | wc -l)" -eq 75 ] || fail "parts.mkv has $(frames parts.mkv | wc -l) frames, not 75"
[ "$(frames parts.mkv)" = "$(frames one-run.mkv)" ] || fail "the joined frames differ from one run's"
[ "$(sound parts.mkv)" = "$(sound clip.mkv)" ] || fail "the joined sound differs from the clip's"
[ -z "$(find . -name '.parts.*')" ] || fail "the parts' folder was left behind"
echo "The parts joined into what one run writes."
