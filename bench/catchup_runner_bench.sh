#!/usr/bin/env bash
# catchup_runner over generated archives of document-inventory records, beside its
# I/O floor measured in the same run (catchup_io_floor: listing and reading every
# document, then rewriting every file the run wrote, by temporary file and rename,
# with the fsyncs the runner must make: data files each, derived files once per
# folder). Rounds are interleaved, runner then floor, on a fresh copy of the
# archive each time; the best round is shown.
#   bench/catchup_runner_bench.sh [build-dir] [sizes...]   (default: 1000 10000 100000)
#   ROUNDS=3; CATEGORIES=8 (the number of distinct "分类：" values; try 5000)
#   WORKSPACE=<dir>: time a copy of that workspace instead of generated archives
# Goals: at 100000 documents and more, a peak below PEAK_GOAL_MIB (150) MiB; at
# every size, a time within RATIO_GOAL (4) times the floor. A missed goal is
# marked in the row and makes the script end with status 1.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/release}
shift || true
runner=$build/src/catchup_runner
floor=$build/bench/catchup_io_floor
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 10000 100000)
rounds=${ROUNDS:-3}
categories=${CATEGORIES:-8}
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
for i in range(n):
    # spread over 24 months from 2025-08, 28 days each, minutes cycling through the day
    month = i % 24
    y, m = 2025 + (7 + month) // 12, (7 + month) % 12 + 1
    d = (i // 24) % 28 + 1
    minute = (i // (24 * 28)) % 1440
    date = f"{y:04d}-{m:02d}-{d:02d}"
    folder = os.path.join(root, f"{y:04d}", f"{m:02d}")
    os.makedirs(folder, exist_ok=True)
    name = f"{date}-文档{i:06d}.md"
    cat, sub = cats[i % len(cats)], subs[(i // 8) % len(subs)]
    text = (f"# 文档{i:06d}\n\n## {minute // 60:02d}:{minute % 60:02d}\n\n原始文件：文档{i:06d}.pdf\n"
            f"相对路径：档案/{sub}{i % 97}/文档{i:06d}.pdf\n分类：{cat}\n")
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write(text)
PY
}

best() { sort -g | head -1; }

printf '%-9s %6s %10s %10s %10s %8s %12s %10s  %s\n' documents cats runner_s cpu_s floor_s ratio floor_nosync peak_KiB "goals (load)"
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
  : >"$tmp/runner" ; : >"$tmp/cpu" ; : >"$tmp/floor" ; : >"$tmp/nosync" ; : >"$tmp/peak"
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$tmp/ws" && cp -r "$src" "$tmp/ws"
    /usr/bin/time -f "%e %U %S %M" -o "$tmp/time" "$runner" --root "$tmp/ws" >/dev/null 2>"$tmp/err" ||
      { cat "$tmp/err" >&2; exit 1; }
    read -r wall user sys peak <"$tmp/time"
    echo "$wall" >>"$tmp/runner"
    echo "$user + $sys" | bc >>"$tmp/cpu"
    echo "$peak" >>"$tmp/peak"
    read -r rd wr _ _ < <("$floor" "$tmp/ws" --fsync)
    echo "$rd + $wr" | bc >>"$tmp/floor"
    read -r rd wr _ _ < <("$floor" "$tmp/ws")
    echo "$rd + $wr" | bc >>"$tmp/nosync"
  done
  runner_s=$(best <"$tmp/runner")
  floor_s=$(best <"$tmp/floor")
  peak=$(best <"$tmp/peak")
  ratio=$(echo "$runner_s / $floor_s" | bc -l)
  goals=""
  if (( n >= 100000 )) && (( peak >= peak_goal_mib * 1024 )); then goals+="peak>=${peak_goal_mib}MiB "; missed=1; fi
  if (( $(echo "$ratio > $ratio_goal" | bc -l) )); then goals+="ratio>${ratio_goal}x "; missed=1; fi
  printf '%-9s %6s %10s %10s %10s %7.1fx %12s %10s  %s\n' "$n" "$([ -n "${WORKSPACE:-}" ] && echo - || echo "$categories")" "$runner_s" "$(best <"$tmp/cpu")" "$floor_s" \
    "$ratio" "$(best <"$tmp/nosync")" "$peak" "${goals:-met} ($(cut -d' ' -f1 /proc/loadavg))"
  rm -rf "$src"
done
exit "$missed"
