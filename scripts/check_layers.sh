#!/usr/bin/env bash
# One-way layers: a file under src/ may include only files of its own folder's
# layer or of a lower one. From the bottom up:
#   util ← storage, config, workspace ← journal, goals ← graph ← stats ← derived
#        ← usecases ← commands, catchup ← debug_server, shell_core ← shell
# llm and net sit beside storage but include only util, config, llm and net.
# bin and tools may include anything; unit tests (*_test.cpp) are not checked.
# Prints every include that runs the wrong way and exits 1 when there is one.
# One awk pass over all the files.
set -uo pipefail
cd "$(dirname "$0")/.."

find src -type f \( -name '*.cpp' -o -name '*.h' \) ! -name '*_test.cpp' ! -path 'src/bin/*' ! -path 'src/tools/*' |
  LC_ALL=C sort | xargs -r awk '
BEGIN {
  split("util:0 storage:1 config:1 workspace:1 llm:1 net:1 journal:2 goals:2 graph:3 stats:4 derived:5 usecases:6 " \
        "commands:7 catchup:7 debug_server:8 shell_core:8 shell:9", pairs, " ")
  for (i in pairs) { split(pairs[i], kv, ":"); level[kv[1]] = kv[2] }
  split("util config llm net", low, " ")
  for (i in low) low_ok[low[i]] = 1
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
  if (index(inc, "/") == 0) next  # not a folder of src/ (a file beside it, or a library header)
  to = inc; sub(/\/.*/, "", to)
  if (!(to in level)) next        # not one of src/s folders (support/, a library)
  bad = (from == "llm" || from == "net") ? !(to in low_ok) : (level[to] > level[from])
  if (bad) {
    print FILENAME ":" FNR ": includes \"" inc "\" (" from " may not include " to ")"
    violations++
  }
}
END {
  if (violations > 0) {
    print "check_layers: " violations " include(s) against the layer order" > "/dev/stderr"
    exit 1
  }
  print "check_layers: ok"
}' || exit 1
