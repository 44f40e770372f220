# Timing shared by the whole-process benchmarks; sourced, not run.
#
# The caller defines `fresh` (empties the output folders, not timed),
# `run_tavrik` and `run_peer`, sets `work` and `rounds`, then calls
# `compare_rounds LABEL`: the two sides alternate for `rounds` rounds after
# one untimed warm-up of each (the page cache), and the median wall and CPU
# (user + system) times of each side are printed with the ratios.

TIMEFORMAT='%R %U %S'  # `time` prints "wall user sys" in seconds on stderr
measure() { { time "$@" ; } 2>&1 | tail -n 1; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

compare_rounds() {
  local label=$1
  fresh; run_tavrik; run_peer
  : > "$work/ours"; : > "$work/theirs"
  for ((r = 0; r < rounds; r++)); do
    fresh
    measure run_tavrik >> "$work/ours"
    measure run_peer >> "$work/theirs"
  done
  local wall_o wall_t cpu_o cpu_t
  wall_o=$(awk '{print $1}' "$work/ours" | median)
  wall_t=$(awk '{print $1}' "$work/theirs" | median)
  cpu_o=$(awk '{print $2 + $3}' "$work/ours" | median)
  cpu_t=$(awk '{print $2 + $3}' "$work/theirs" | median)
  awk -v a="$wall_o" -v b="$wall_t" -v c="$cpu_o" -v d="$cpu_t" -v peer="$label" 'BEGIN {
    printf "  %-20s  wall ms   cpu ms\n", ""
    printf "  %-20s: %7.1f  %7.1f\n", "tavrik", a*1e3, c*1e3
    printf "  %-20s: %7.1f  %7.1f\n", peer, b*1e3, d*1e3
    printf "  speed-up (%s / tavrik): wall %.2fx, cpu %.2fx\n", peer, b/a, (c > 0 ? d/c : 0) }'
}
