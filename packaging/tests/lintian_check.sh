#!/usr/bin/env bash
# Lintian at its pedantic level on the packages of the .changes in the folder given: every tag is
# shown, and any that is not overridden (with its reason, in debian/*.lintian-overrides) fails.
set -uo pipefail
folder=$1
changes=("$folder"/fondilux_*.changes)
[ ${#changes[@]} -eq 1 ] && [ -f "${changes[0]}" ] ||
  { echo "FAIL: not one fondilux_*.changes in $folder"; exit 1; }
report=$(lintian --pedantic --display-info --show-overrides --fail-on none "${changes[0]}" 2>&1)
status=$?
echo "$report"
[ $status -eq 0 ] || { echo "FAIL: lintian did not run ($status)"; exit 1; }
tags=$(grep -c '^[EWIPX]: ' <<<"$report")
echo "lintian: $tags tags, $(grep -c '^O: ' <<<"$report") overridden"
[ "$tags" -eq 0 ]
