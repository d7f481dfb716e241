#!/usr/bin/env bash
# The man pages format without a warning (as lintian reads them), and fondilux-render's page
# lists exactly the options, the names of their values and the exit statuses of its --help, for
# the version it prints.
set -uo pipefail
render=$1
mandir=$2

source "$(dirname "$0")/checks.sh"

for page in "$mandir"/fondilux.1 "$mandir"/fondilux-render.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  check "$(basename "$page") formats cleanly" "" "$warnings"
done

page=$mandir/fondilux-render.1
help=$("$render" --help)
sorted() { LC_ALL=C sort -u | paste -sd' ' -; }

help_options=$(sed -n 's/^  \(-[^ ]*\).*/\1/p' <<<"$help" | tr ',' '\n' | sorted)
# The names on the line after each .TP of the OPTIONS section.
page_options=$(sed -n '/^\.SH OPCIONES/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' |
  sed 's/\\-/-/g' | grep -oE '(^|[ "])--?[a-z][a-z-]*' | tr -d ' "' | sorted)
check "the options of --help" "$help_options" "$page_options"

# Each option with the name of its value, one a line: "-o,--output SALIDA", "--overwrite".
# A row's description starts two spaces after them, or on the next line.
help_arguments=$(sed -n 's/^  \(-[^ ]*\( [^ ]\+\)\?\)\( \{2,\}.*\)\?$/\1/p' <<<"$help" | LC_ALL=C sort)
page_arguments=$(sed -n '/^\.SH OPCIONES/,/^\.SH /p' "$page" | sed -n '/^\.TP/{n;p}' |
  sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e 's/^\.[A-Z]* //' -e 's/ ", " /,/g' -e 's/"//g' |
  tr -s ' ' | LC_ALL=C sort)
check "the value each option of --help takes" "$help_arguments" "$page_arguments"

help_statuses=$(sed -n '/^Estado de salida:/,$s/^  \([0-9][0-9]*\) .*/\1/p' <<<"$help" | sorted)
page_statuses=$(sed -n '/^\.SH ESTADO DE SALIDA/,/^\.SH /p' "$page" |
  sed -n '/^\.TP/{n;s/^\.B \([0-9][0-9]*\)$/\1/p}' | sorted)
check "the exit statuses of --help" "$help_statuses" "$page_statuses"

version=$("$render" --version | awk '{print $2}')
for page in "$mandir"/fondilux.1 "$mandir"/fondilux-render.1; do
  check "$(basename "$page") is for version $version" "\"Fondilux $version\"" \
    "$(awk '/^\.TH/ {print $5, $6; exit}' "$page")"
done

finish
