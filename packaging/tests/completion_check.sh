#!/usr/bin/env bash
# Completes fondilux-render command lines as bash does on Tab: the options offered must be the
# ones its --help lists, and the files offered those of the kind each place wants.
set -uo pipefail
render=$1
completion=$2

source /usr/share/bash-completion/bash_completion
source "$completion"

source "$(dirname "$0")/checks.sh"

# What Tab offers after the words given, sorted, on one line; the last word is being completed.
# Words are as bash splits the line: "--background=" comes as "--background" "=" "".
offered() {
  COMP_WORDS=(fondilux-render "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=fondilux-render
  local i
  for ((i = 1; i <= COMP_CWORD; i++)); do
    [ "${COMP_WORDS[i]}" = = ] || [ "${COMP_WORDS[i - 1]}" = = ] || COMP_LINE+=" "
    COMP_LINE+=${COMP_WORDS[i]}
  done
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _fondilux_render
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd' ' -
}

help_options=$("$render" --help | sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n' | LC_ALL=C sort |
  paste -sd' ' -)
[ -n "$help_options" ] || { echo "FAIL: no options found in $render --help"; exit 1; }
check "every option of --help, and no other" "$help_options" "$(offered -)"
check "a long option by its start" "--overwrite" "$(offered --overw)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir folder
touch clip.mp4 TAKE2.MOV scene.mkv beach.jpg plate.PNG notes.txt
check "inputs are videos" "TAKE2.MOV clip.mp4 folder scene.mkv" "$(offered "")"
check "-o offers what can be written" "TAKE2.MOV clip.mp4 folder plate.PNG scene.mkv" "$(offered -o "")"
check "--output-dir offers folders" "folder" "$(offered --output-dir "")"
check "--background offers pictures" "beach.jpg folder plate.PNG" "$(offered --background "")"
check "--background= offers pictures" "beach.jpg folder plate.PNG" "$(offered --background = "")"
check "--background-video offers videos" "TAKE2.MOV clip.mp4 folder scene.mkv" \
  "$(offered --background-video "")"
check "--plate offers auto, pictures and videos" \
  "TAKE2.MOV auto beach.jpg clip.mp4 folder plate.PNG scene.mkv" "$(offered --plate "")"
check "--format offers the known formats" "avi mkv mov mp4 webm" "$(offered --format "")"
check "--threshold takes a number, not a file" "" "$(offered --threshold "")"
check "after -- a dash starts an input, not an option" "" "$(offered clip.mp4 -- --ov)"

finish
