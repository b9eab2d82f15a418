#!/usr/bin/python3
"""Times python3-igraph's PageRank and label-propagation communities on the graphs
that `graph_insights_bench --export=DIR` writes, for a side-by-side reading with
compute_graph_insights on the same graphs.

    build/release/bench/graph_insights_bench --export=/tmp/insights
    python3 bench/graph_insights_igraph.py /tmp/insights
"""
import os
import resource
import sys
import time
from pathlib import Path

# One thread, as the insights computation uses; spinning BLAS threads only add noise.
for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
    os.environ.setdefault(var, "1")

try:
    import igraph
except ImportError:
    sys.exit("python3-igraph is not installed (apt-get install python3-igraph)")


def load(path):
    lines = path.read_text().split("\n")
    n = int(lines[0])
    edges = [tuple(map(int, l.split())) for l in lines[1:] if l]
    g = igraph.Graph(n=n, edges=edges, directed=False)
    g.simplify()  # repeated edges and self-loops count once / not at all, as in the insights
    return g


def best_of(fn, runs):
    best = float("inf")
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t)
    return best


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else "/tmp/insights")
    for n in (10000, 100000):
        g = load(folder / f"graph_{n}.txt")
        runs = 10 if n <= 10000 else 3
        pr = best_of(lambda: g.pagerank(damping=0.85), runs)
        lp = best_of(lambda: g.community_label_propagation(), runs)
        print(f"igraph n={n} edges={g.ecount()}: pagerank {pr * 1000:.1f} ms, "
              f"label propagation {lp * 1000:.1f} ms, sum {(pr + lp) * 1000:.1f} ms")
    print(f"igraph process peak RSS {resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024:.0f} MiB")


if __name__ == "__main__":
    main()
