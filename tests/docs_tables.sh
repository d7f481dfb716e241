#!/usr/bin/env bash
# scripts/docs-tables: check refuses each way a page's table can be out of its block or its block
# out of shape, and passes a well-formed page; fill writes a recorded table into its block with the
# line naming the commit, leaves the rest of the page and the output's unnamed tables out, and
# keeps the page when a recorded output is not one.
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
source_line='_From `fondilux_quality --only trees` at commit 1a2b3c4 on 2027-01-01._'
good="<!-- table: trees -->
| plate | F |
|---|---:|
| one look | 0.578 |

$source_line
<!-- end table -->"

# check: NAME, the page, whether it passes.
cases=(
  "well-formed|Text before.

$good

Text after.|pass"
  "a table pasted by hand|Text.

| plate | F |
|---|---:|
| one look | 0.578 |
|fail"
  "a table in a code block is an example|\`\`\`
| plate | F |
\`\`\`

$good|pass"
  "a block never ended|<!-- table: trees -->
| plate | F |
|---|---:|

$source_line|fail"
  "an end with no beginning|$good
<!-- end table -->|fail"
  "a block inside a block|<!-- table: outer -->
$good
<!-- end table -->|fail"
  "no line naming the commit|<!-- table: trees -->
| plate | F |
|---|---:|
| one look | 0.578 |
<!-- end table -->|fail"
  "prose inside the block|<!-- table: trees -->
| plate | F |
|---|---:|
| one look | 0.578 |
Pasted from a run last week.
$source_line
<!-- end table -->|fail"
  "no separator row|<!-- table: trees -->
| plate | F |
| one look | 0.578 |

$source_line
<!-- end table -->|fail"
  "a row of another width|<!-- table: trees -->
| plate | F |
|---|---:|
| one look | 0.578 | 0.662 |

$source_line
<!-- end table -->|fail"
  "the same name twice|$good

$good|fail"
)
for case in "${cases[@]}"; do
  name=${case%%|*}
  rest=${case#*|}
  page=${rest%|*}
  expected=${rest##*|}
  rm -rf "$work/docs" && mkdir "$work/docs"
  printf '%s\n' "$page" >"$work/docs/page.md"
  if python3 "$tool" --docs "$work/docs" check 2>"$work/errors"; then got=pass; else got=fail; fi
  [ "$got" = "$expected" ] || fail "$name: check should $expected, it did $got: $(cat "$work/errors")"
  if [ "$got" = fail ] && ! grep -q 'page.md:[0-9]*: ' "$work/errors"; then
    fail "$name: the error does not name the line: $(cat "$work/errors")"
  fi
done

# fill: a recorded run's table replaces the block's, in a git tree so the commit can be named.
git -C "$work" init -q
git -C "$work" -c user.name=t -c user.email=t@t commit -q --allow-empty -m start
commit=$(git -C "$work" rev-parse --short HEAD)
rm -rf "$work/docs" && mkdir "$work/docs"
printf 'Before.\n\n%s\n\nAfter.\n' "$good" >"$work/docs/page.md"
# A benchmark's own table that no page takes stays out of the pages.
printf '| case | F |\n|---|---:|\n| leaves | 0.5 |\nLeaves in gusts:\n\n<!-- table: trees -->\n| plate | F |\n|---|---:|\n| one look | 0.601 |\n| with looks | 0.720 |\n<!-- end table -->\nLoad 2.\n' |
  (cd "$work" && python3 "$tool" record "$work/run.md" "fondilux_quality --only trees") >"$work/shown"
grep -q 'Leaves in gusts' "$work/shown" || fail "record did not pass the output through"
(cd "$work" && python3 "$tool" --docs "$work/docs" fill "$work/run.md") >/dev/null
expected="Before.

<!-- table: trees -->
| plate | F |
|---|---:|
| one look | 0.601 |
| with looks | 0.720 |

_From \`fondilux_quality --only trees\` at commit $commit on $(date +%F)._
<!-- end table -->

After."
[ "$(cat "$work/docs/page.md")" = "$expected" ] ||
  fail "fill wrote: $(cat "$work/docs/page.md")"
python3 "$tool" --docs "$work/docs" check || fail "the filled page does not pass check"

# With uncommitted changes the line says so.
echo change >"$work/tracked" && git -C "$work" add tracked
printf '<!-- table: trees -->\n| plate | F |\n|---|---:|\n| one look | 0.5 |\n<!-- end table -->\n' |
  (cd "$work" && python3 "$tool" record "$work/dirty.md" "fondilux_quality") >/dev/null
(cd "$work" && python3 "$tool" --docs "$work/docs" fill "$work/dirty.md") >/dev/null
grep -q "at commit $commit with uncommitted changes on" "$work/docs/page.md" ||
  fail "a run on a changed tree is not said to be: $(cat "$work/docs/page.md")"

# An output that record did not write is refused and the page stays as it was.
cp "$work/docs/page.md" "$work/before.md"
printf '<!-- table: trees -->\n| plate | F |\n|---|---:|\n| pasted | 1 |\n<!-- end table -->\n' >"$work/pasted.md"
if python3 "$tool" --docs "$work/docs" fill "$work/pasted.md" 2>/dev/null; then
  fail "fill took an output record did not write"
fi
cmp -s "$work/docs/page.md" "$work/before.md" || fail "a refused fill changed the page"
[ "$(ls "$work/docs")" = page.md ] || fail "fill left files behind: $(ls "$work/docs")"
echo "docs-tables checks and fills as it should."
