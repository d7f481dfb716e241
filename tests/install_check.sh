#!/usr/bin/env bash
# Installs the build into a scratch prefix: the program and a valid desktop entry that starts it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/fondilux.desktop
[ -x "$prefix/bin/fondilux" ] || { echo "FAIL: no bin/fondilux"; exit 1; }
desktop-file-validate "$entry"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ "$program" = fondilux ] || { echo "FAIL: the entry starts '$program'"; exit 1; }
echo "1 passed, 0 failed"
