#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test: the release tree
# (with the window's and the page's browser tests, and the benchmark once), the web
# UI's unit tests, types and lint, and the core library with its tests again under
# AddressSanitizer + UBSan. Each tree is built once. Every stage prints its time;
# above the last line, how many tests each group ran; the last line is
# "N passed, N failed" over all of them.
#
#   scripts/test.sh           the whole run (CI's gate, .ci/run)
#   scripts/test.sh --quick   the release build, the unit tests (label "unit", in
#                             UTC) and the page's unit tests: the loop while working
#
# Every test group the set-up installs is required here: a missing tool ends the
# run naming it, a group that ran no test counts as a failure, and so does a test
# that skipped.
#
# A stage is a function and one line below: `stage <name> <function>` runs it in
# turn; `background_stage <name> <function>` starts it at once beside the stages
# that follow (the page's checks run while the C++ trees build), its output kept
# and printed as a stage of its own at the end, before the summary.
set -uo pipefail
cd "$(dirname "$0")/.."
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac
jobs=$(nproc)
work=$(mktemp -d)
summary=$work/summary
groups=$work/groups
stage_times=$work/stage_times
: > "$summary"; : > "$groups"; : > "$stage_times"
export TESSELOG_REQUIRE_TEST_TOOLS=1  # read by scripts/build.sh and the CMake configure
status=0
run_start=$SECONDS

# stage <name> <command...>: runs one stage and prints its time (m:ss).
stage() {
  local name=$1; shift
  local t0=$SECONDS
  echo "=== $name"
  "$@"
  local rc=$?
  stage_line "$name" $((SECONDS - t0)) "$rc" | tee -a "$stage_times"
  return "$rc"
}

stage_line() {  # <name> <seconds> <exit code>
  printf '%-24s %4d:%02d%s\n' "$1" $(($2 / 60)) $(($2 % 60)) "$([ "$3" = 0 ] || echo "  (failed, exit $3)")"
}

# background_stage <name> <command...>: starts the stage now, in a process group of
# its own; its output, its counts for the summary and its time are kept in files
# until finish_background_stages prints them.
background=()
background_stage() {
  local name=$1; shift
  local dir; dir=$work/bg${#background[@]}
  mkdir -p "$dir"
  echo "=== $name (started beside the next stages)"
  set -m
  (
    t0=$SECONDS
    summary=$dir/summary groups=$dir/groups
    : > "$summary"; : > "$groups"
    "$@" > "$dir/output" 2>&1
    echo "$? $((SECONDS - t0))" > "$dir/done"
  ) &
  local pid=$!
  set +m
  background+=("$pid|$name|$dir")
}

# Waits for each background stage in the order they started and prints it as a stage.
finish_background_stages() {
  local entry pid name dir rc secs failed=0
  for entry in "${background[@]+"${background[@]}"}"; do
    IFS='|' read -r pid name dir <<< "$entry"
    wait "$pid"
    echo "=== $name"
    cat "$dir/output"
    read -r rc secs < "$dir/done" 2>/dev/null || { rc=1; secs=0; }
    cat "$dir/summary" >> "$summary"
    cat "$dir/groups" >> "$groups"
    stage_line "$name" "$secs" "$rc" | tee -a "$stage_times"
    [ "$rc" = 0 ] || failed=1
  done
  background=()
  return "$failed"
}

# A run that stops early takes its background stages down with it.
stop_background_stages() {
  local entry pid
  for entry in "${background[@]+"${background[@]}"}"; do
    pid=${entry%%|*}
    kill -- "-$pid" 2>/dev/null
  done
}
trap 'stop_background_stages; rm -rf "$work"' EXIT

# The stress tests (label "stress") count as several jobs each, so a parallel run
# holds only a few of them at once; every other test runs $jobs at a time.
# $2 lists the test groups (ctest labels) the tree must run; the per-group counts
# go to the closing summary.
run_ctest() {  # $1 = preset, $2 = group,group,..., then ctest's own options (-L unit)
  local preset=$1 wanted=$2; shift 2
  local junit=$work/$preset.junit.xml list=$work/$preset.tests.json counts
  ctest --preset "$preset" -j "$jobs" --output-junit "$junit" "$@"
  local rc=$?
  ctest --preset "$preset" --show-only=json-v1 "$@" > "$list" &&
    counts=$(node scripts/ctest_groups.mjs "$preset" "$list" "$junit" "$wanted") || { echo "1 1" >> "$summary"; return 1; }
  sed '$d' <<< "$counts" >> "$groups"
  local last; last=$(tail -n 1 <<< "$counts")
  echo "$last" >> "$summary"
  [ "$rc" = 0 ] && [ "${last%% *}" = 0 ]
}

# Every tool a test group needs, checked before anything is built: one line names
# each one that is missing.
require_tools() {
  local missing=()
  command -v node >/dev/null || missing+=("node (the page's unit and browser tests, the mock LLM server)")
  [ -x /usr/bin/chromium ] || missing+=("/usr/bin/chromium (ui_browser)")
  command -v xvfb-run >/dev/null || missing+=("xvfb-run (shell)")
  command -v openbox >/dev/null || missing+=("openbox (shell_focus_mode)")
  [ -f tests/llm_mock/node_modules/@dwmkerr/mock-llm/dist/main.js ] ||
    missing+=("the mock LLM server in tests/llm_mock/node_modules (llm_mock)")
  [ -d ui/node_modules ] || missing+=("ui/node_modules (the page's tests)")
  local m
  for m in "${missing[@]}"; do echo "test: missing tool: $m" >&2; done
  ((${#missing[@]} == 0))
}

# Objects served from ccache, for the build stages' lines.
source scripts/ccache.sh
if ((${#ccache_args[@]})) && [ "${ccache_args[0]}" != -UCMAKE_CXX_COMPILER_LAUNCHER ]; then
  export CCACHE_STATSLOG=$work/ccache.log
fi
ccache_line() {
  [ -n "${CCACHE_STATSLOG:-}" ] || return 0
  echo "ccache: $(ccache --show-log-stats 2>/dev/null | grep -E '^ *Hits:' | tr -s ' ' | sed 's/^ *//') objects"
  : > "$CCACHE_STATSLOG"
}

setup() {
  scripts/setup.sh &&
    source scripts/node.sh &&  # the Node the set-up chose, for every later stage
    require_tools &&
    scripts/check_layers.sh  # no source folder includes one above it in the layer order
}

# The page first: the release tree embeds it, and the page's checks start beside
# the C++ builds once it is built (its type check then only confirms the build's).
ui_build() { (cd ui && npm run build); }

build_release() {
  cmake --preset release "${ccache_args[@]}" -DTESSELOG_REQUIRE_TEST_TOOLS=ON >/dev/null &&
    cmake --build --preset release -j "$jobs" && ccache_line
}

# The command benchmark, once at 1k records and one round, so it cannot rot.
bench() { build/release/bench/tesselog_bench --sizes 1000 --rounds 1 --quiet; }

# The web UI's unit tests (vitest). A file that never ran counts as a failure.
ui_tests() {
  local report rc counts; report=$(mktemp -p "$work")
  (cd ui && timeout 1800 npx vitest run --reporter=default --reporter=json --outputFile="$report")
  rc=$?
  counts=$(node scripts/vitest_counts.mjs "$report" ui) || { echo "1 1" >> "$summary"; return 1; }
  echo "$counts" >> "$summary"
  printf '%-24s %5d ran, %d failed\n' "ui vitest" "${counts#* }" "${counts%% *}" >> "$groups"
  [ "$rc" = 0 ] && [ "${counts%% *}" = 0 ]
}

# The page's type check and lint (the React hooks rules among them); each counts as
# one check in the summary.
ui_lint() {
  local failed=0
  if (cd ui && npx tsc -b); then echo "0 1" >> "$summary"; else echo "1 1" >> "$summary"; failed=$((failed + 1)); fi
  if (cd ui && npm run --silent lint); then echo "0 1" >> "$summary"; else echo "1 1" >> "$summary"; failed=$((failed + 1)); fi
  printf '%-24s %5d ran, %d failed\n' "ui types and lint" 2 "$failed" >> "$groups"
  [ "$failed" = 0 ]
}

# Only the core library, the console programs and their tests: no window, no
# benchmarks, no UI build (the preset turns them off).
build_asan() {
  cmake --preset asan "${ccache_args[@]}" -DTESSELOG_REQUIRE_TEST_TOOLS=ON >/dev/null &&
    cmake --build --preset asan -j "$jobs" && ccache_line
}
asan_tests() { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan "$asan_groups"; }

# The test groups (ctest labels) each tree must run.
release_groups=unit,integration,llm_mock,catchup,zones,embed,shell,ui_browser,install
asan_groups=unit,integration,llm_mock,catchup  # the zone runs are the release tree's

release_tests() { run_ctest release "$release_groups"; }
release_unit_tests() { run_ctest release unit -L unit; }

stage "setup" setup || exit 1
stage "UI build" ui_build || exit 1
background_stage "UI unit tests" ui_tests
((quick)) || background_stage "UI types and lint" ui_lint
stage "release build" build_release || exit 1
if ((quick)); then
  stage "release unit tests" release_unit_tests || status=1
else
  stage "release tests" release_tests || status=1
  stage "benchmark (1k)" bench || status=1
  stage "ASan build" build_asan || exit 1
  stage "ASan tests" asan_tests || status=1
fi
finish_background_stages || status=1

echo "=== stage times"
cat "$stage_times"
total=$((SECONDS - run_start))
printf '%-24s %4d:%02d\n' "total" $((total / 60)) $((total % 60))
echo "=== tests per group"
cat "$groups"

failed=0; all=0
while read -r f t; do failed=$((failed + f)); all=$((all + t)); done < "$summary"
[ "$failed" = 0 ] || status=1
echo "$((all - failed)) passed, $failed failed"
exit $status
