#!/usr/bin/env bash
# The frame benchmarks of two build trees side by side in one run: each round runs
# every benchmark of the old tree and of the new one, alternating which goes first,
# so that a drift of a shared machine lands on both; the medians over the rounds and
# their ratios (new / old, above 1 is slower) are printed at the end.
# Usage: bench/compare_trees.sh OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]
# Each tree needs quarn_bench_timeline_view, quarn_bench_frame_loop and
# quarn_bench_gui_frames built (the last with the program and its UI driver).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR [ROUNDS]" >&2; exit 2; }
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
rounds=${3:-5}

# One display for every run of both trees.
if [ -z "${QUARN_COMPARE_IN_DISPLAY:-}" ]; then
  exec env QUARN_COMPARE_IN_DISPLAY=1 "$root/scripts/gui-env.sh" "$0" "$@"
fi

benches=(timeline_view frame_loop gui_frames)
for tree in "$old" "$new"; do
  for b in "${benches[@]}"; do
    [ -x "$tree/bench/quarn_bench_$b" ] || { echo "$tree/bench/quarn_bench_$b is not built" >&2; exit 2; }
  done
done

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {  # tree-name build-dir bench round
  local exe="$2/bench/quarn_bench_$3" file="$out/$1.$3.$4" status=0
  if [ "$3" = gui_frames ]; then
    "$exe" --rounds 2 >"$file.txt" 2>"$out/err" || status=$?
  else
    "$exe" --benchmark_out="$file.json" --benchmark_out_format=json >/dev/null 2>"$out/err" || status=$?
  fi
  if [ $status -ne 0 ]; then
    echo "$exe failed ($status):" >&2
    cat "$out/err" >&2
    exit 1
  fi
  rm -f "$out/err"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
  for b in "${benches[@]}"; do
    if ((r % 2)); then
      run old "$old" "$b" "$r"; run new "$new" "$b" "$r"
    else
      run new "$new" "$b" "$r"; run old "$old" "$b" "$r"
    fi
  done
  echo "round $r of $rounds done"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$out" <<'EOF'
import glob, json, os, re, statistics, sys
out = sys.argv[1]
figures = {}  # (metric, tree) -> [value per round]
def add(metric, tree, value):
    figures.setdefault((metric, tree), []).append(value)
for path in sorted(glob.glob(os.path.join(out, "*"))):
    tree, bench = os.path.basename(path).split(".")[:2]
    if path.endswith(".json"):
        for b in json.load(open(path))["benchmarks"]:
            add(f"{bench}/{b['name']} time ({b['time_unit']})", tree, b["real_time"])
            for key in ("mean_us", "p99_us"):
                if key in b:
                    add(f"{bench}/{b['name']} {key}", tree, b[key])
    else:
        for line in open(path):
            m = re.match(r"(dock \(Default layout\)|one window for the dock)\s+([0-9.]+)\s+([0-9.]+)", line)
            if m:
                add(f"gui_frames/{m.group(1)} median (ms)", tree, float(m.group(2)))
                add(f"gui_frames/{m.group(1)} mean (ms)", tree, float(m.group(3)))
metrics = sorted({m for m, _ in figures})
print(f"{'median over rounds':58} {'old':>10} {'new':>10} {'new/old':>8}")
for m in metrics:
    o, n = statistics.median(figures[(m, "old")]), statistics.median(figures[(m, "new")])
    flag = "  slower by more than 5 %" if n > o * 1.05 else ""
    print(f"{m:58} {o:10.3f} {n:10.3f} {n / o:8.3f}{flag}")
EOF
