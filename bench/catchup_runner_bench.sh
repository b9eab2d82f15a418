#!/usr/bin/env bash
# catchup_runner over generated archives of document-inventory records, beside its
# I/O floor measured in the same run (catchup_io_floor: listing and reading every
# document, then rewriting every file the run wrote, by temporary file and rename,
# with the fsyncs the runner must make: data files each, derived files once per
# folder). Each archive is run without and with --emit-golden, and once more over
# a workspace the runner has caught up already (the timed run is its second). Rounds are
# interleaved, runner then floor, on a fresh copy of the archive each time; the best
# round is shown.
#   bench/catchup_runner_bench.sh [build-dir] [sizes...]   (default: 1000 10000 100000 300000)
#   ROUNDS=3; CATEGORIES=8 (the number of distinct "分类：" values; try 5000)
#   GOLDEN="no yes again" (the runs: without --emit-golden, with it, and again
#     without it over the workspace a first run left)
#   WORKSPACE=<dir>: time a copy of that workspace instead of generated archives
#   BASELINE=<build-dir>: also time that tree's runner (say, main's), in the same
#     rounds on the same copies, in a row of its own; its outputs and this tree's
#     must be the same bytes but for the run stamps (a difference is shown with
#     diff -r and makes the script end with status 1)
# The archives are shaped like real ones: 36 months (2024-08 to 2027-07), every
# document with its category and one to three "相对路径：" lines.
# Goals: at 100000 documents and more, a peak below PEAK_GOAL_MIB (150) MiB; at
# every size, a time within RATIO_GOAL (4) times the floor. A missed goal is
# marked in the row and makes the script end with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
shift || true
runner=$build/src/catchup_runner
floor=$build/bench/catchup_io_floor
baseline=${BASELINE:+$BASELINE/src/catchup_runner}
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 10000 100000 300000)
rounds=${ROUNDS:-3}
categories=${CATEGORIES:-8}
read -r -a golden_runs <<<"${GOLDEN:-no yes again}"
peak_goal_mib=${PEAK_GOAL_MIB:-150}
ratio_goal=${RATIO_GOAL:-4}
missed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

generate() {  # folder, documents, categories
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
root, n, ncats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cats = ["法务", "研发", "市场", "财务", "人事", "行政", "采购", "设计"]
if ncats != len(cats):
    cats = [f"类别{k:05d}" for k in range(ncats)]
subs = ["合同", "报告", "方案", "纪要", "清单", "预算", "图纸", "发票", "档案", "流程", "模板", "制度"]
tops = ["档案", "项目资料", "共享盘"]
for i in range(n):
    # spread over 36 months from 2024-08, 28 days each, minutes cycling through the day
    month = i % 36
    y, m = 2024 + (7 + month) // 12, (7 + month) % 12 + 1
    d = (i // 36) % 28 + 1
    minute = (i // (36 * 28)) % 1440
    date = f"{y:04d}-{m:02d}-{d:02d}"
    folder = os.path.join(root, f"{y:04d}", f"{m:02d}")
    os.makedirs(folder, exist_ok=True)
    name = f"{date}-文档{i:06d}.md"
    # every category and every count of places in every month
    cat = cats[(i + i // 36) % len(cats)]
    # one to three places of the document in the archive, each in its own folder
    paths = "".join(
        f"相对路径：{tops[j]}/{subs[(i // 8 + 5 * j) % len(subs)]}{(i + 31 * j) % 97}/文档{i:06d}.pdf\n"
        for j in range(1 + (i // 36) % 3))
    text = (f"# 文档{i:06d}\n\n## {minute // 60:02d}:{minute % 60:02d}\n\n原始文件：文档{i:06d}.pdf\n"
            f"{paths}分类：{cat}\n")
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)
PY
}

best() { sort -g | head -1; }

# One run of a runner on a fresh copy of the archive: wall, cpu and peak go to the
# files named by its tag; the copy is left in $tmp/ws-<tag> (golden files in its
# "golden" folder, which the floor also rewrites). "again": the same runner first
# catches the copy up, untimed, and the run timed is the one over its result.
run_once() {  # runner, tag, golden (yes/no/again)
  local ws=$tmp/ws-$2
  rm -rf "$ws" && cp -r "$src" "$ws"
  local args=(--root "$ws")
  [ "$3" = yes ] && args+=(--emit-golden "$ws/golden")
  if [ "$3" = again ]; then
    "$1" "${args[@]}" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; exit 1; }
  fi
  /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" "$1" "${args[@]}" >/dev/null 2>"$tmp/err" ||
    { cat "$tmp/err" >&2; exit 1; }
  local wall user sys peak
  read -r wall user sys peak <"$tmp/time"
  echo "$wall" >>"$tmp/$2.wall"
  echo "$user + $sys" | bc >>"$tmp/$2.cpu"
  echo "$peak" >>"$tmp/$2.peak"
}

# The outputs of two runs with the run stamps masked: the time a summary was made
# and the graph's save time.
same_outputs() {  # folder, folder
  diff -r -I '^> .*回看 · 生成于 ' -I '^  "version": ' -I '^    "timestamp": ' "$1" "$2" >"$tmp/diff" ||
    { head -40 "$tmp/diff" >&2; return 1; }
}

printf '%-9s %6s %6s %-8s %10s %10s %10s %8s %12s %10s  %s\n' documents cats golden runner runner_s cpu_s floor_s ratio \
  floor_nosync peak_KiB "goals (load)"
if [ -n "${WORKSPACE:-}" ]; then
  sizes=("$(find "$WORKSPACE" -mindepth 3 -maxdepth 3 -path "$WORKSPACE/[0-9][0-9][0-9][0-9]/[0-9][0-9]/*.md" | wc -l)")
fi
for n in "${sizes[@]}"; do
  src="$tmp/src-$n"
  if [ -n "${WORKSPACE:-}" ]; then
    cp -a "$WORKSPACE" "$src"
  else
    generate "$src" "$n" "$categories"
  fi
  for golden in "${golden_runs[@]}"; do
    rm -f "$tmp"/*.wall "$tmp"/*.cpu "$tmp"/*.peak "$tmp"/floor "$tmp"/nosync
    for ((r = 0; r < rounds; r++)); do
      run_once "$runner" this "$golden"
      read -r rd wr _ _ < <("$floor" "$tmp/ws-this" --fsync)
      echo "$rd + $wr" | bc >>"$tmp/floor"
      read -r rd wr _ _ < <("$floor" "$tmp/ws-this")
      echo "$rd + $wr" | bc >>"$tmp/nosync"
      [ -n "$baseline" ] && run_once "$baseline" base "$golden"
    done
    floor_s=$(best <"$tmp/floor")
    tags=(this)
    if [ -n "$baseline" ]; then
      tags=(base this)
      if ! same_outputs "$tmp/ws-base" "$tmp/ws-this"; then
        echo "outputs differ from the baseline's at $n documents (golden: $golden)" >&2
        missed=1
      fi
    fi
    for tag in "${tags[@]}"; do
      runner_s=$(best <"$tmp/$tag.wall")
      peak=$(best <"$tmp/$tag.peak")
      ratio=$(echo "$runner_s / $floor_s" | bc -l)
      goals=""
      if (( n >= 100000 )) && (( peak >= peak_goal_mib * 1024 )); then goals+="peak>=${peak_goal_mib}MiB "; fi
      if (( $(echo "$ratio > $ratio_goal" | bc -l) )); then goals+="ratio>${ratio_goal}x "; fi
      # The baseline's row is for comparison: only this tree's misses count.
      [ -n "$goals" ] && [ "$tag" = this ] && missed=1
      printf '%-9s %6s %6s %-8s %10s %10s %10s %7.1fx %12s %10s  %s\n' "$n" \
        "$([ -n "${WORKSPACE:-}" ] && echo - || echo "$categories")" "$golden" \
        "$([ "$tag" = base ] && echo baseline || echo this)" "$runner_s" "$(best <"$tmp/$tag.cpu")" "$floor_s" \
        "$ratio" "$(best <"$tmp/nosync")" "$peak" "${goals:-met} ($(cut -d' ' -f1 /proc/loadavg))"
    done
  done
  rm -rf "$src" "$tmp"/ws-*
done
exit "$missed"
