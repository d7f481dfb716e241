#!/usr/bin/env bash
# The desktop entry and the AppStream metadata are valid, name each other and our icon, and
# the metadata and the Debian changelog are for the project's version.
set -uo pipefail
source_dir=$1
version=$2
id=$3
metainfo=$4  # as the build writes it
entry=$source_dir/app/fondilux.desktop

source "$(dirname "$0")/checks.sh"
# The text of the first element named, on one line as it is written here.
element() { sed -n "s:.*<$1>\(.*\)</${1%% *}>.*:\1:p" "$metainfo" | head -n1; }

check "desktop-file-validate" "" "$(desktop-file-validate "$entry" 2>&1)"
# Without the network: the screenshot's address is not fetched.
if report=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  printf 'FAIL: appstreamcli validate\n%s\n' "$report"
fi

check "the metadata's id is its file's name" "$id" "$(element id)"
check "the metadata launches our desktop entry" "$(basename "$entry")" \
  "$(element 'launchable type="desktop-id"')"
icon=$(sed -n 's/^Icon=//p' "$entry")
check "the desktop entry's icon is ours" "fondilux" "$icon"
check "the metadata's icon is the entry's" "$icon" "$(element 'icon type="stock"')"
[ -f "$source_dir/packaging/icons/$icon.svg" ] && passed=$((passed + 1)) ||
  { failed=$((failed + 1)); echo "FAIL: no packaging/icons/$icon.svg"; }
check "the entry starts fondilux" "fondilux" "$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")"

check "the newest release in the metadata" "$version" \
  "$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)"
check "the newest entry of the Debian changelog" "$version" \
  "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"

finish
