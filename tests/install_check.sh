#!/usr/bin/env bash
# Installs the build into a scratch prefix: both programs, a valid desktop entry that starts
# fondilux under our own icon (at every size the icon theme wants), the AppStream metadata,
# the man pages, the bash completion, the frei0r plugin where ffmpeg and MLT look for it with
# its Kdenlive effect, and the OBS filter with its texts.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() {
  echo "FAIL: $*"
  exit 1
}
entry=$prefix/share/applications/fondilux.desktop
[ -x "$prefix/bin/fondilux" ] || fail "no bin/fondilux"
[ -x "$prefix/bin/fondilux-render" ] || fail "no bin/fondilux-render"
desktop-file-validate "$entry"
program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ "$program" = fondilux ] || fail "the entry starts '$program'"

icon=$(sed -n 's/^Icon=//p' "$entry")
icons=$prefix/share/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/$icon.svg" 2>/dev/null || fail "no scalable icon $icon.svg"
for size in 16 22 24 32 48 64 128 256; do
  png=$icons/${size}x$size/apps/$icon.png
  [ -f "$png" ] || fail "no ${size}x$size icon"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is $(file -b "$png")"
done

metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml 2>/dev/null) || fail "no AppStream metadata"
grep -q "<launchable type=\"desktop-id\">fondilux.desktop</launchable>" "$metainfo" ||
  fail "$(basename "$metainfo") does not launch fondilux.desktop"
for page in fondilux fondilux-render; do
  gzip -t "$prefix/share/man/man1/$page.1.gz" 2>/dev/null || fail "no gzipped man page $page.1"
done
completion=$prefix/share/bash-completion/completions/fondilux-render
grep -q 'complete -F [_a-z]* fondilux-render' "$completion" 2>/dev/null ||
  fail "no bash completion for fondilux-render"
plugin=$prefix/lib/frei0r-1/fondilux.so
file -b "$plugin" 2>/dev/null | grep -q '^ELF .* shared object' || fail "no frei0r plugin $plugin"
grep -q 'tag="frei0r.fondilux"' "$prefix/share/kdenlive/effects/frei0r_fondilux.xml" 2>/dev/null ||
  fail "no Kdenlive effect for frei0r.fondilux"
# The OBS filter, where the build has it: the module in the library folder's obs-plugins/ (the
# multiarch one under /usr), its texts where OBS looks for a module's data.
if [ -f "$build/obs/fondilux-obs.so" ]; then
  compgen -G "$prefix/lib/obs-plugins/fondilux-obs.so" >/dev/null ||
    compgen -G "$prefix/lib/*/obs-plugins/fondilux-obs.so" >/dev/null || fail "no OBS module"
  for locale in es-ES en-US; do
    grep -q '^FilterName=' "$prefix/share/obs/obs-plugins/fondilux-obs/locale/$locale.ini" \
      2>/dev/null || fail "no $locale texts for the OBS filter"
  done
fi
echo "1 passed, 0 failed"
