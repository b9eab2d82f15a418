#!/usr/bin/env bash
# scripts/check_layers.sh on small checkouts of a few layers (util, storage, llm,
# journal, commands, bottom up): each case writes one include into a file and
# expects the check to pass or to name that include.
set -uo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

# case <expect: ok|refused> <file under src/> <include>
case_() {
  local expect=$1 file=$2 inc=$3 root out rc
  root=$(mktemp -d "$tmp/c.XXXX")
  mkdir -p "$root/src/util" "$root/src/storage" "$root/src/llm" "$root/src/journal" "$root/src/commands" \
    "$root/src/$(dirname "$file")"
  printf 'tesselog_layer(util)\ntesselog_layer(storage DEPS util)\ntesselog_layer(llm DEPS storage)\ntesselog_layer(journal DEPS storage)\ntesselog_layer(commands DEPS journal llm)\n' \
    > "$root/src/CMakeLists.txt"
  : > "$root/src/util/base.h"; : > "$root/src/journal/entry.h"
  : > "$root/src/storage/store.h"; : > "$root/src/llm/client.h"
  printf '#pragma once\n#include "%s"\n' "$inc" > "$root/src/$file"
  out=$("$check" "$root" 2>&1); rc=$?
  if [ "$expect" = ok ] && [ "$rc" != 0 ]; then
    echo "FAIL: src/$file including \"$inc\" was refused: $out"; failures=$((failures + 1))
  elif [ "$expect" = refused ] && { [ "$rc" = 0 ] || ! grep -qF "src/$file:2: includes \"$inc\"" <<< "$out"; }; then
    echo "FAIL: src/$file including \"$inc\" was not refused: $out"; failures=$((failures + 1))
  fi
}

case_ refused util/a.h 'journal/entry.h'
case_ refused util/a.h '../journal/entry.h'
case_ refused util/a.h './../journal/entry.h'
case_ refused util/deep/a.h '../../journal/entry.h'
case_ refused util/a.h '.././journal/entry.h'
case_ ok journal/a.h 'util/base.h'
case_ ok journal/a.h '../util/base.h'
case_ ok journal/a.h './../util/base.h'
case_ ok util/a.h 'base.h'
case_ ok util/a.h './base.h'
case_ ok util/deep/a.h '../base.h'
case_ ok util/a.h '../../outside.h'
# A command is its use case: it opens no workspace or file and builds no model
# client itself, though both layers lie below it.
case_ refused commands/a.h 'storage/store.h'
case_ refused commands/a.h '../llm/client.h'
case_ refused commands/deep/a.h '../../storage/store.h'
case_ ok commands/a.h 'journal/entry.h'
case_ ok journal/a.h 'storage/store.h'
case_ ok llm/a.h 'storage/store.h'

[ "$failures" = 0 ] && echo "check_layers cases: ok"
exit $((failures > 0))
