#!/usr/bin/env bash
# catchup_runner over generated archives of document-inventory records: wall time
# and peak memory, beside `cat` of the same files in the same run.
#   bench/catchup_runner_bench.sh [runner] [sizes...]   (default sizes: 10000 100000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=${1:-$here/../build/release/src/catchup_runner}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(10000 100000)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

measure() {  # label, command...: prints "label wall_s peak_kib"
  local label=$1
  shift
  /usr/bin/time -f "%e %M" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/err" || { cat "$tmp/err" >&2; return 1; }
  read -r wall peak <"$tmp/time"
  printf '%-14s %8s s %10s KiB\n' "$label" "$wall" "$peak"
}

for n in "${sizes[@]}"; do
  ws="$tmp/ws-$n"
  python3 - "$ws" "$n" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
cats = ["法务", "研发", "市场", "财务", "人事", "行政", "采购", "设计"]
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
  echo "== $n documents"
  measure "cat" sh -c "find '$ws' -name '*.md' -print0 | xargs -0 cat"
  measure "catchup_runner" "$runner" --root "$ws"
done
