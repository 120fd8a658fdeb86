#!/usr/bin/env bash
# The manual pages made from the README: every norvanectl command of the README's table and
# every cncsim option appear in them, roff reads them without a warning, and docgen refuses a
# README without the sections a page is made from.
# Usage: check-docs.sh BUILD_DIR SOURCE_DIR DOCGEN
set -euo pipefail
build=$1 src=$2 docgen=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
man=$build/man
for page in norvane norvanectl cncsim; do
  [ -s "$man/$page.1" ] || fail "$page.1 missing"
  warnings=$(groff -man -ww -z "$man/$page.1" 2>&1 || true)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done
text() { groff -man -Tutf8 "$man/$1.1" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g; s/.\x08//g'; }
ctl=$(text norvanectl)
awk '/^## norvanectl/{on=1; next} /^## /{on=0} on' "$src/README.md" | grep -o '^| `norvanectl [a-z-]*' |
  sed 's/^| `//' | while read -r cmd; do
  grep -q -- "$cmd" <<<"$ctl" || fail "norvanectl.1 lacks \"$cmd\""
done
sim=$(text cncsim)
awk '/^## cncsim/{on=1; next} /^## /{on=0} on' "$src/README.md" | grep -o '^| `--[a-z-]*' | sed 's/^| `//' |
  while read -r opt; do
  grep -q -- "$opt" <<<"$sim" || fail "cncsim.1 lacks \"$opt\""
done
grep -q 'NAME' <<<"$ctl" || fail "norvanectl.1 has no NAME"
for page in norvane norvanectl cncsim; do
  if text $page | grep -n -F -e '\f' -e '\e' -e '**' -e '`'; then fail "$page.1 shows markup as text"; fi
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '# Norvane\n\nno sections\n' >"$tmp/README.md"
if "$docgen" man "$tmp/README.md" norvanectl "$tmp/x.1" 2>/dev/null; then fail "docgen took a README without sections"; fi
echo "manual pages ok"
