#!/usr/bin/env bash
# Tests the rules of editors/nano/zorvel.nanorc with the system's extended
# regular expressions, which nano uses too: each case is a line and, for each
# rule (named by its colour), whether the rule finds something in it. Then the
# linter line: it runs zorvel-check, and given a zorvel-check as the argument,
# its output on a program with mistakes has only lines of the form nano's
# linter reads (FILE:LINE:COLUMN: TEXT).
# Usage: nano_test.sh [ZORVEL_CHECK]
set -euo pipefail
rc=$(dirname "$0")/../nano/zorvel.nanorc

# Each rule as COLOUR, i or nothing, REGEX, split by the unit separator: the
# regex is the text between the first and the last double quote of a color
# or icolor line.
sep=$'\x1f'
rules=$(sed -n -E "s/^(i?)color ([^ ]+) \"(.*)\"\$/\\2$sep\\1$sep\\3/p" "$rc")
[ "$(printf '%s\n' "$rules" | wc -l)" -eq 7 ] || { echo "expected 7 rules in $rc"; exit 1; }

matches() { # COLOUR LINE
  local colour flag regex
  while IFS=$sep read -r colour flag regex; do
    [ "$colour" = "$1" ] || continue
    if [ "$flag" = i ]; then grep -qiE -e "$regex" <<<"$2"; else grep -qE -e "$regex" <<<"$2"; fi
    return
  done <<<"$rules"
  echo "no rule $1"
  exit 1
}

tab=$'\t'
failed=0
# LINE, then the rules that must match it; every other rule must not.
while IFS='|' read -r line expected; do
  line=${line//<TAB>/$tab}
  while IFS=$sep read -r colour _ _; do
    want=no
    [[ " $expected " == *" $colour "* ]] && want=yes
    got=no
    matches "$colour" "$line" && got=yes
    if [ "$want" != "$got" ]; then
      echo "rule $colour on '$line': expected $want, got $got"
      failed=1
    fi
  done <<<"$rules"
done <<'CASES'
main("Title")|brightcyan yellow brightgreen
CLRSCR();|brightcyan yellow
mains main2 nptus|
gotoxy(4,3);|brightcyan green yellow
x = 1.5 * 3.|green yellow
12ab 1e5|
settextstyle(W_ON_B) {b_on_w}|brightcyan magenta yellow
B_ON_WX|
x ? y|brightwhite,red
_x .5 #|brightwhite,red
<TAB>clrscr();|yellow brightwhite,red ,red
nputs("a<TAB>b")|brightcyan yellow brightgreen ,red
CASES
[ "$failed" = 0 ] && echo "nano rules: passed"

linters=$(grep -E '^[[:space:]]*linter ' "$rc" || true)
if [ "$linters" != "linter zorvel-check --brief" ]; then
  echo "expected the one line 'linter zorvel-check --brief' in $rc, got: '$linters'"
  exit 1
fi
if [ $# -ge 1 ]; then
  read -r -a command <<<"${linters#linter }"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir "$scratch/bin"
  ln -s "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$scratch/bin/zorvel-check"
  printf 'main("Lint")\nnptus("x");\ngotoxy(3 4);\n' >"$scratch/mistakes.zv"
  # nano runs the linter in the file's directory with the file's name.
  output=$(cd "$scratch" && ulimit -f 1024 && PATH="$scratch/bin:$PATH" \
           timeout 20 "${command[@]}" mistakes.zv) && status=0 || status=$?
  if [ "$status" != 1 ]; then
    echo "linter on mistakes.zv: expected exit status 1, got $status"
    failed=1
  fi
  lines=$(printf '%s\n' "$output" | grep -c . || true)
  readable=$(printf '%s\n' "$output" | grep -cE '^mistakes\.zv:[0-9]+:[0-9]+: (error|warning|note): ' || true)
  if [ "$lines" -lt 2 ] || [ "$readable" != "$lines" ]; then
    echo "linter output: expected only FILE:LINE:COLUMN: lines, at least 2, got:"
    printf '%s\n' "$output"
    failed=1
  fi
  grep -q "^mistakes.zv:2:1: warning: 'nptus'" <<<"$output" || { echo "no warning for nptus"; failed=1; }
  [ "$failed" = 0 ] && echo "nano linter: passed"
fi
exit "$failed"
