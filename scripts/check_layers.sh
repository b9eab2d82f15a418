#!/usr/bin/env bash
# One-way layers: a file under src/ may include only files of its own folder's
# layer or of a lower one. From the bottom up:
#   util ← storage, config, workspace ← journal, goals ← graph ← stats ← derived
#        ← commands, catchup ← debug_server, shell_core ← shell
# llm and net sit beside storage but include only util, config, llm and net.
# bin and tools may include anything; unit tests (*_test.cpp) are not checked.
# Prints every include that runs the wrong way and exits 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."

level() {
  case "$1" in
    util) echo 0 ;;
    storage | config | workspace | llm | net) echo 1 ;;
    journal | goals) echo 2 ;;
    graph) echo 3 ;;
    stats) echo 4 ;;
    derived) echo 5 ;;
    commands | catchup) echo 6 ;;
    debug_server | shell_core) echo 7 ;;
    shell) echo 8 ;;
    *) echo "" ;;
  esac
}

violations=0
while IFS= read -r file; do
  from=${file#src/}
  from=${from%%/*}
  case "$from" in bin | tools) continue ;; esac
  [[ "$file" == *_test.cpp ]] && continue
  from_level=$(level "$from")
  if [ -z "$from_level" ]; then
    echo "check_layers: $file: folder src/$from has no place in the layer order" >&2
    violations=$((violations + 1))
    continue
  fi
  while IFS=: read -r line inc; do
    to=${inc%%/*}
    [ "$to" = "$inc" ] && continue  # not a folder of src/ (a file beside it, or a library header)
    to_level=$(level "$to")
    [ -z "$to_level" ] && continue  # not one of src/'s folders (support/, a library)
    bad=0
    if [ "$from" = llm ] || [ "$from" = net ]; then
      case "$to" in util | config | llm | net) ;; *) bad=1 ;; esac
    elif [ "$to_level" -gt "$from_level" ]; then
      bad=1
    fi
    if [ "$bad" = 1 ]; then
      echo "$file:$line: includes \"$inc\" ($from may not include $to)"
      violations=$((violations + 1))
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

if [ "$violations" -gt 0 ]; then
  echo "check_layers: $violations include(s) against the layer order" >&2
  exit 1
fi
echo "check_layers: ok"
