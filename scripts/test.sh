#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test: the release tree
# (with the window's and the page's browser tests, and the benchmark once), the web
# UI's unit tests, types and lint, the core library with its tests again under
# AddressSanitizer + UBSan, and the tests that start work at once under
# ThreadSanitizer. Each tree is built once. Every stage prints its time; above the
# last line, how many tests each group ran; the last line is "N passed, N failed"
# over all of them.
#
#   scripts/test.sh           the whole run (CI's gate, .ci/run)
#   scripts/test.sh --quick   the loop while working: the set-up of what it uses
#                             (scripts/setup.sh --unit: no browser, window manager
#                             or mock server) only when what that installs changed,
#                             the programs the unit tests need and the unit tests
#                             (label "unit", in UTC), and beside them the page's
#                             unit tests that import a page file changed since the
#                             last quick run whose page tests passed
#
# Every test group the set-up installs is required by the whole run: a missing tool
# ends the run naming it, a group that ran no test counts as a failure, and so does
# a test that skipped. Before the first build the run checks that the disk has room
# for what it builds, and says how much it needs.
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
# The whole run requires every test group's tools (read by scripts/build.sh; the
# configures below pass it on). The quick run uses none of them: its configure
# leaves out the groups whose tools are missing, which it does not run anyway.
require_test_tools=ON
if ((quick)); then require_test_tools=OFF; else export TESSELOG_REQUIRE_TEST_TOOLS=1; fi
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

# Every tool a test group of the run needs, checked before anything is built: one
# line names each one that is missing. The quick run needs only Node and the page's
# packages.
require_tools() {
  local missing=()
  command -v node >/dev/null || missing+=("node (the page's unit and browser tests, the mock LLM server)")
  [ -d ui/node_modules ] || missing+=("ui/node_modules (the page's tests)")
  if ((!quick)); then require_test_group_tools; fi
  local m
  for m in "${missing[@]}"; do echo "test: missing tool: $m" >&2; done
  ((${#missing[@]} == 0))
}
require_test_group_tools() {  # adds to require_tools' `missing`
  [ -x /usr/bin/chromium ] || missing+=("/usr/bin/chromium (ui_browser)")
  command -v xvfb-run >/dev/null || missing+=("xvfb-run (shell)")
  command -v openbox >/dev/null || missing+=("openbox (shell_focus_mode)")
  command -v xclip >/dev/null || missing+=("xclip (shell_clipboard)")
  [ -f tests/llm_mock/node_modules/@dwmkerr/mock-llm/dist/main.js ] ||
    missing+=("the mock LLM server in tests/llm_mock/node_modules (llm_mock)")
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

# The set-up's inputs: the script, the Node it chooses and the npm packages it
# installs. A set-up that passed (either kind: the whole one installs all the quick
# one does) leaves their hash in build/setup.stamp; --quick skips the set-up while
# the hash is the same and every tool it needs is still there.
setup_stamp=build/setup.stamp
setup_inputs() {
  cat scripts/setup.sh scripts/node.sh ui/package-lock.json tests/llm_mock/package-lock.json 2>/dev/null |
    sha256sum | cut -d' ' -f1
}

setup() {
  if ((quick)) && [ "$(cat "$setup_stamp" 2>/dev/null)" = "$(setup_inputs)" ] &&
    source scripts/node.sh && require_tools 2>/dev/null; then
    echo "setup: skipped, nothing it installs changed since it last passed ($setup_stamp)"
  else
    local mode=(); ((quick)) && mode=(--unit)
    scripts/setup.sh "${mode[@]+"${mode[@]}"}" &&
      source scripts/node.sh &&  # the Node the set-up chose, for every later stage
      require_tools &&
      { mkdir -p build && setup_inputs > "$setup_stamp"; } || return 1
  fi
  scripts/check_layers.sh  # no source folder includes one above it in the layer order
}

# The disk a whole tree takes here (du -sm after a build, rounded up), and what the
# run's tests and the page's builds write beside them. A tree already on disk needs
# only what it lacks; a run stops before building when the disk has not that much
# free, naming each part (a CI run once ended on a full disk halfway through).
# The quick run builds only the unit programs of the release tree ("release-unit")
# and no page, and its tests write less.
declare -A tree_mb=([release]=2100 [asan]=1500 [tsan]=700 [release-unit]=1300)
scratch_mb=1500
((quick)) && scratch_mb=600
check_disk() {
  local trees=(release asan tsan) tree have need=$scratch_mb parts=() free
  ((quick)) && trees=(release-unit)
  for tree in "${trees[@]}"; do
    have=0
    [ -d "build/${tree%-unit}" ] && have=$(du -sm "build/${tree%-unit}" 2>/dev/null | cut -f1)
    if ((tree_mb[$tree] > have)); then
      need=$((need + tree_mb[$tree] - have))
      parts+=("the ${tree%-unit} tree$([ "$tree" = release-unit ] && echo "'s unit programs") $((tree_mb[$tree] - have)) MB")
    fi
  done
  parts+=("the tests' and the page's files $scratch_mb MB")
  free=$(df -Pm . | awk 'NR == 2 { print $4 }')
  local what; what=$(printf '%s, ' "${parts[@]}"); what=${what%, }
  if ((free < need)); then
    echo "test: not enough free disk: $free MB free where $(pwd) is, the run needs about $need MB ($what)" >&2
    echo "test: free some space (old build trees, ccache's cache: ccache -C) and run again" >&2
    return 1
  fi
  echo "disk: $free MB free, the run needs about $need MB ($what)"
}

# The page first: the release tree embeds it, and the page's checks start beside
# the C++ builds once it is built (its type check then only confirms the build's).
ui_build() { (cd ui && npm run build); }

build_release() {  # [--target <targets>...]
  cmake --preset release "${ccache_args[@]}" -DTESSELOG_REQUIRE_TEST_TOOLS=$require_test_tools >/dev/null &&
    cmake --build --preset release -j "$jobs" "$@" && ccache_line
}
# --quick: only the programs the unit tests run (not the window, the other test
# programs, the layer checks or the benchmarks), so a changed line relinks four.
build_unit() { build_release --target tesselog_unit_programs; }

# The command benchmark, once at 1k records and one round, so it cannot rot.
bench() { build/release/bench/tesselog_bench --sizes 1000 --rounds 1 --quiet; }

# The web UI's unit tests (vitest). A file that never ran counts as a failure.
# With arguments, only the test files that import one of those files, directly or
# not (vitest related): then the files the run names are the ones expected.
ui_tests() {  # [page files...]
  local report rc counts mode=(run) expected=(); report=$(mktemp -p "$work")
  if (($#)); then mode=(related --run "$@"); expected=(--reported); fi
  (cd ui && timeout 1800 npx vitest "${mode[@]}" --reporter=default --reporter=json --outputFile="$report")
  rc=$?
  counts=$(node scripts/vitest_counts.mjs "$report" ui "${expected[@]+"${expected[@]}"}") ||
    { echo "1 1" >> "$summary"; return 1; }
  echo "$counts" >> "$summary"
  printf '%-24s %5d ran, %d failed\n' "ui vitest" "${counts#* }" "${counts%% *}" >> "$groups"
  [ "$rc" = 0 ] && [ "${counts%% *}" = 0 ]
}

# --quick: the page's unit tests that a change since the last quick run whose page
# tests passed can reach (build/quick-page.sums holds each page file's hash then):
# the tests importing a changed or added file of ui/src; all of them when a file
# went away, the page's settings or packages changed, or there is no earlier run;
# none when nothing changed.
page_sums=build/quick-page.sums
page_files_sums() {
  (cd ui && { find src -type f -print0 | sort -z | xargs -0 sha1sum
    sha1sum package.json package-lock.json vite.config.ts tsconfig*.json; })
}
ui_tests_changed() {
  local now gone file changed=() whole=""
  now=$(mktemp -p "$work")
  page_files_sums > "$now" || return 1
  if [ -f "$page_sums" ]; then
    while read -r file; do
      case $file in src/*) changed+=("$file") ;; *) whole="$file changed" ;; esac
    done < <(comm -13 <(sort "$page_sums") <(sort "$now") | cut -c43-)
    gone=$(comm -23 <(cut -c43- "$page_sums" | sort) <(cut -c43- "$now" | sort) | head -n 1)
    [ -z "$gone" ] || whole="$gone is gone"
  else
    whole="no earlier quick run passed them"
  fi
  if [ -n "$whole" ]; then
    echo "page: every unit test ($whole)"
    ui_tests || return 1
  elif ((${#changed[@]})); then
    echo "page: the unit tests that reach ${changed[*]}"
    ui_tests "${changed[@]}" || return 1
  else
    echo "page: no page file changed since the last quick run whose page tests passed"
    printf '%-24s %5d ran, %d failed  (no page file changed)\n' "ui vitest" 0 0 >> "$groups"
  fi
  cp "$now" "$page_sums"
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
  cmake --preset asan "${ccache_args[@]}" -DTESSELOG_REQUIRE_TEST_TOOLS=$require_test_tools >/dev/null &&
    cmake --build --preset asan -j "$jobs" && ccache_line
}
asan_tests() { ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan "$asan_groups"; }

# The tests that start work at once, under ThreadSanitizer: the preset builds their
# one program and tesselog_invoke, and runs them with tests/tsan.supp (every report
# beyond it fails the test). It runs beside the benchmark and the ASan tree, at
# a lower priority, on the cores they leave idle, with half as many jobs (its
# compiles beside the ASan tree's would otherwise need twice the memory).
tsan_build_and_tests() {
  renice -n 10 -p "$BASHPID" >/dev/null  # this stage and everything it starts
  [ -z "${CCACHE_STATSLOG:-}" ] || export CCACHE_STATSLOG=$work/ccache-tsan.log
  cmake --preset tsan "${ccache_args[@]}" -DTESSELOG_REQUIRE_TEST_TOOLS=$require_test_tools >/dev/null &&
    cmake --build --preset tsan -j $(((jobs + 1) / 2)) && ccache_line &&
    run_ctest tsan "$tsan_groups"
}

# The test groups (ctest labels) each tree must run.
release_groups=unit,integration,llm_mock,catchup,zones,embed,shell,ui_browser,install
asan_groups=unit,integration,llm_mock,catchup  # the zone runs are the release tree's
tsan_groups=races

release_tests() { run_ctest release "$release_groups"; }
release_unit_tests() { run_ctest release unit -L unit; }

stage "setup" setup || exit 1
stage "disk space" check_disk || exit 1
if ((quick)); then
  background_stage "UI unit tests" ui_tests_changed
  stage "unit programs build" build_unit || exit 1
  stage "release unit tests" release_unit_tests || status=1
else
  stage "UI build" ui_build || exit 1
  background_stage "UI unit tests" ui_tests
  background_stage "UI types and lint" ui_lint
  stage "release build" build_release || exit 1
  stage "release tests" release_tests || status=1
  # After the release tests: its compiles beside the browser tests made them late.
  background_stage "TSan build and tests" tsan_build_and_tests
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
