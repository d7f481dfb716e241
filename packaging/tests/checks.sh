# Sourced by the packaging checks: check NAME EXPECTED ACTUAL counts and reports each comparison,
# and finish prints the counts and fails when any check failed.
passed=0
failed=0

check() {
  local name=$1 expected=$2 actual=$3
  if [ "$expected" = "$actual" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL: %s\n  expected: %s\n  found:    %s\n' "$name" "$expected" "$actual"
  fi
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
