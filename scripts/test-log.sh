#!/usr/bin/env bash
# Reads the log CTest writes of its last run in a tree (Testing/Temporary/LastTest.log:
# each run of a test as "N/M Test: NAME", its "Test time = S sec" and its outcome, "Test
# Passed." or "Test Pass Reason:" (skipped), "Test Failed." or "Test Fail Reason:") and
# prints one of:
#   retried BUILD      every test that failed and then passed on its retry
#                      (`ctest --repeat until-pass:2`): a race or a wait to mend, named
#                      at the end of the run so that none goes unseen
#   slowest BUILD [N]  the N slowest tests (default 20, their runs summed), then the
#                      journey steps' share of the summed test time
# Usage: scripts/test-log.sh retried|slowest BUILD [N]
set -euo pipefail
what="${1:-}"
build="${2:-build}"
count="${3:-20}"
log="$build/Testing/Temporary/LastTest.log"
if [ ! -f "$log" ]; then
  echo "test-log: no $log (no test run in $build)" >&2
  exit 1
fi

# Each run of a test as one line: name, seconds, outcome (passed or failed).
runs() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); name = $0; secs = 0; next }
    name != "" && /^Test time = / { secs = $4; next }
    name != "" && /^Test (Pass|Fail)/ { printf "%s\t%s\t%s\n", name, secs, ($0 ~ /^Test Pass/ ? "passed" : "failed"); name = "" }
  ' "$log"
}

case "$what" in
  retried)
    runs | awk -F'\t' -v tree="$build" '
      $3 == "failed" { failed[$1] = 1 }
      $3 == "passed" && ($1 in failed) { again[++n] = $1 }
      END {
        if (!n) exit
        printf "Passed only on the retry in %s (%d; each a fault to mend):\n", tree, n
        for (i = 1; i <= n; ++i) printf "  %s\n", again[i]
      }'
    ;;
  slowest)
    runs | awk -F'\t' -v n="$count" -v tree="$build" '
      { t[$1] += $2; all += $2; if ($1 ~ /^journey\//) { j += $2; if (!seen[$1]++) steps++ } }
      END {
        k = 0
        for (name in t) order[++k] = name
        # Insertion sort by time, slowest first (a few hundred tests).
        for (a = 2; a <= k; ++a) { v = order[a]; b = a - 1
          while (b >= 1 && t[order[b]] < t[v]) { order[b + 1] = order[b]; --b }
          order[b + 1] = v }
        printf "The %d slowest of %d tests in %s (seconds, runs summed):\n", (k < n ? k : n), k, tree
        for (a = 1; a <= k && a <= n; ++a) printf "  %8.1f  %s\n", t[order[a]], order[a]
        if (all > 0)
          printf "Journey: %d steps, %.0f s of %.0f s summed test time (%.0f%%)\n", steps, j, all, 100 * j / all
      }'
    ;;
  *)
    echo "usage: scripts/test-log.sh retried|slowest BUILD [N]" >&2
    exit 2
    ;;
esac
