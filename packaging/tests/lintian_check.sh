#!/usr/bin/env bash
# Lintian on the package: every tag is shown, and any error fails.
set -uo pipefail
deb=$1
[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
report=$(lintian --display-info --fail-on none "$deb" 2>&1)
status=$?
echo "$report"
[ $status -eq 0 ] || { echo "FAIL: lintian did not run ($status)"; exit 1; }
errors=$(grep -c '^E: ' <<<"$report")
echo "lintian: $errors errors, $(grep -c '^W: ' <<<"$report") warnings, $(grep -c '^I: ' <<<"$report") infos"
[ "$errors" -eq 0 ]
