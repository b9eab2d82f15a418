#!/usr/bin/env bash
# One-way layers, the part the build cannot see. Each folder of src/ is a library
# that links only the layers below it (src/CMakeLists.txt, whose tesselog_layer()
# calls give the order, bottom up; the desktop program, src/shell/, is on top), and
# each layer's link check fails on a call into a layer above. A header, though, can
# reach up without a call to link (a type, an inline function, a template), so
# this checks includes: a file under src/ may include only files of its own layer
# or of a lower one, and every folder of src/ must have a place in the order.
# An include written relative to the file ("../journal/x.h", "./../x/y.h") is
# taken to the folder it lands in. bin and tools may include anything; unit tests
# (*_test.cpp) are not checked. Besides the order, a few layers may not reach some
# lower ones at all (`apart` below): a command is its use case, so commands/
# includes neither storage/ (it never opens a workspace or a file itself) nor llm/
# (it never builds a model client or sends a prompt); and stats/ reads report files
# into records of util/, not of llm/. Prints every include that
# runs the wrong way and exits 1 when there is one.
#   scripts/check_layers.sh [checkout]   (the checkout holding src/; this one by default)
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 1

order=$(sed -n 's/^tesselog_layer(\([a-z_]*\).*/\1/p' src/CMakeLists.txt | tr '\n' ' ')
if [ -z "$order" ]; then
  echo "check_layers: no tesselog_layer() calls in src/CMakeLists.txt" >&2
  exit 1
fi
order="$order shell"

# "from:to" pairs: folder `from` may not include headers of folder `to`, though it lies below.
apart="commands:storage commands:llm stats:llm"

find src -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' ! -path 'src/bin/*' ! -path 'src/tools/*' |
  LC_ALL=C sort | xargs -r awk -v order="$order" -v apart="$apart" '
BEGIN {
  n = split(order, names, " ")
  for (i = 1; i <= n; i++) level[names[i]] = i
  n = split(apart, pairs, " ")
  for (i = 1; i <= n; i++) kept_apart[pairs[i]] = 1
  violations = 0
}
FNR == 1 {
  from = FILENAME; sub(/^src\//, "", from); sub(/\/.*/, "", from)
  known = (from in level)
  if (!known) {
    print "check_layers: " FILENAME ": folder src/" from " has no place in the layer order" > "/dev/stderr"
    violations++
  }
}
known && /^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
  inc = $0
  sub(/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/, "", inc); sub(/".*/, "", inc)
  path = inc
  if (inc ~ /^\.\.?\// || inc ~ /\/\.\.?\//) {
    # Relative to the including file: the path from src/ where it lands.
    dir = FILENAME; sub(/\/[^\/]*$/, "", dir)
    path = normalize(dir "/" inc)
    if (path !~ /^src\//) next     # outside src/
    sub(/^src\//, "", path)
  }
  if (index(path, "/") == 0) next  # not a folder of src/ (a file beside it, or a library header)
  to = path; sub(/\/.*/, "", to)
  if (!(to in level)) next        # not one of src/s folders (support/, a library)
  if (level[to] > level[from] || ((from ":" to) in kept_apart)) {
    print FILENAME ":" FNR ": includes \"" inc "\" (" from " may not include " to ")"
    violations++
  }
}
# The path without "." and ".." segments ("a/./b/../c" -> "a/c").
function normalize(p,    parts, n, i, out, k) {
  n = split(p, parts, "/")
  k = 0
  for (i = 1; i <= n; i++) {
    if (parts[i] == "" || parts[i] == ".") continue
    if (parts[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
    out[++k] = parts[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
END {
  if (violations > 0) {
    print "check_layers: " violations " include(s) against the layer order" > "/dev/stderr"
    exit 1
  }
  print "check_layers: ok"
}' || exit 1
