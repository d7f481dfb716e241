# Sourced by the tests: a clip of a still scene, empty for two seconds and then crossed by a red
# square, and the check that the room in a keyed frame turned green and the square stayed red.
set -euo pipefail
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=${AUTOPKGTEST_TMP:-$(mktemp -d)}
cd "$work"

make_clip() {
  ffmpeg -nostdin -loglevel error -f lavfi -i color=c=0x5070a0:s=160x120:r=10:d=4 \
    -f lavfi -i color=c=0xd02020:s=40x40:r=10:d=4 \
    -filter_complex "[0][1]overlay=x='if(lt(n,20),-50,6*(n-20))':y=40" -c:v mjpeg -q:v 2 \
    clip.avi
}

# check_keyed FILE: 160 × 120, 40 frames, and in frame 30, where the square covers x 60-99 and
# y 40-79, the room is 0x00c000 and the square red.
check_keyed() {
  local out=$1 frames at got
  [ -s "$out" ] || fail "no $out"
  frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=width,height,nb_read_frames -of csv=p=0 "$out")
  [ "$frames" = "160,120,40" ] || fail "$out has width,height,frames $frames, not 160,120,40"
  ffmpeg -nostdin -loglevel error -y -i "$out" -vf "select=eq(n\,30)" -frames:v 1 -f rawvideo \
    -pix_fmt rgb24 frame.rgb
  for at in "5 5" "150 110" "30 60" "130 60"; do
    got=$(pixel $at)
    near "$got" "0 192 0" || fail "$out: the room at ($at) is $got, not the green picture"
  done
  got=$(pixel 80 60)
  near "$got" "208 32 32" || fail "$out: the square at (80 60) is $got, not red"
}

pixel() {
  od -An -tu1 -j $((($2 * 160 + $1) * 3)) -N3 frame.rgb | xargs
}

# Within 24 levels on each channel: the clips go through lossy codecs.
near() {
  local got=($1) want=($2) i
  for i in 0 1 2; do
    [ $((got[i] > want[i] ? got[i] - want[i] : want[i] - got[i])) -le 24 ] || return 1
  done
}
