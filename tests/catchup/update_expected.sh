#!/usr/bin/env bash
# Regenerates expected/ from a run of the built catchup_runner over fixture/.
# Review the diff before committing: these files are what the runner is held to.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=${1:-$here/../../build/release/src/catchup_runner}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$here/fixture/workspace" "$tmp/ws"
set +e
"$runner" --root "$tmp/ws" --emit-golden "$tmp/golden" >"$tmp/stdout" 2>"$tmp/stderr"
echo "exit code $?"
set -e
rm -rf "$here/expected"
mkdir -p "$here/expected/workspace" "$here/expected/golden"
sed "s#$tmp/ws#{ROOT}#g; s#$tmp/golden#{GOLDEN}#g" "$tmp/stdout" >"$here/expected/stdout.txt"
cp "$tmp/stderr" "$here/expected/stderr.txt"
(cd "$tmp/ws" && find .system summary -type f ! -name graph.json | while read -r f; do
  mkdir -p "$here/expected/workspace/$(dirname "$f")"
  sed -E 's/生成于 [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/生成于 <TIME>/' "$f" >"$here/expected/workspace/$f"
done)
cp -r "$tmp/golden/workspace/." "$here/expected/golden/"
