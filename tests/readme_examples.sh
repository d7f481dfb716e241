#!/usr/bin/env bash
# Runs the fondilux-render examples of the README and of the docs/ beside it, and their ffmpeg and
# melt ones with the frei0r plugin of the folder given (none: they are left out), as written, on
# clips made here: each must succeed and write something new.
set -euo pipefail
bin_dir=$1
readme=$2
export FREI0R_PATH=${3:-}
hosts='|ffmpeg|melt'
[ -n "$FREI0R_PATH" ] || hosts=

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export PATH="$bin_dir:$PATH"

# A still scene that a box crosses, with a tone, as a camera might record it.
make_clip() {
  ffmpeg -v error -f lavfi -i "color=c=0x6688aa:s=160x120:r=25:d=3" \
    -f lavfi -i "color=c=0x202020:s=30x60:r=25:d=3" -f lavfi -i "sine=duration=3" \
    -filter_complex "[0:v][1:v]overlay=x='t*40':y=30" -c:v libx264 -pix_fmt yuv420p -c:a aac \
    -shortest "$1"
}
make_clip clip.mp4
mkdir clips
make_clip clips/a.mp4
make_clip clips/b.mp4
ffmpeg -v error -f lavfi -i "testsrc2=s=320x240" -frames:v 1 beach.jpg

commands=$(awk '/^```sh$/ { inside = 1; next } /^```$/ { inside = 0 }
                inside && $0 ~ "^((parallel )?fondilux-render'"$hosts"') " { print }' \
  "$readme" "$(dirname "$readme")"/docs/*.md)
[ -n "$commands" ] || { echo "FAIL: no fondilux-render examples found in $readme" >&2; exit 1; }

while IFS= read -r command; do
  echo "- $command"
  before=$(find . ! -name log | wc -l)
  bash -c "$command" </dev/null 2>log || { cat log >&2; echo "FAIL: $command" >&2; exit 1; }
  after=$(find . ! -name log | wc -l)
  [ "$after" -gt "$before" ] || { echo "FAIL: $command wrote nothing" >&2; exit 1; }
done <<<"$commands"
echo "All README and docs examples ran."
