#!/usr/bin/env bash
# Measures a cold CI run: clones the current commit (HEAD) into a temporary folder,
# runs .ci/run there with the compiler cache off and prints, for each stage (packages,
# sanitizer build (beside the release build and tests), release build, release tests,
# bench build and fuzz runs (beside the sanitizer tests), sanitizer tests), its wall time, its CPU seconds (user +
# system) and its peak RSS, then the totals against the budgets and the machine's cores
# and load while it ran; then, for each tree's test run, its wall time, its 20 slowest
# suites and the journey steps' share of it.
# Usage: scripts/ci-time.sh [--keep]   (--keep leaves the clone and its log in place)
# On 2 processors as CI may have them: taskset -c 0,1 scripts/ci-time.sh
set -euo pipefail
cd "$(dirname "$0")/.."
KEEP=0
[ "${1:-}" = "--keep" ] && KEEP=1
BUDGET_CPU_S=6000   # 100 CPU minutes
BUDGET_WALL_S=2700  # 45 minutes on 2 processors

command -v /usr/bin/time >/dev/null || bash scripts/setup-deps.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/qor-ci-time.XXXXXX")
commit=$(git rev-parse HEAD)
git clone -q --no-hardlinks . "$work/src"
git -C "$work/src" checkout -q --detach "$commit"
times="$work/times.tsv"
: > "$times"

# The machine's one-minute load, sampled every 15 s while CI runs.
( while :; do cut -d' ' -f1 /proc/loadavg >> "$work/load"; sleep 15; done ) &
sampler=$!
trap 'kill $sampler 2>/dev/null || true' EXIT

echo "ci-time: commit ${commit:0:12}, clone in $work, log in $work/ci.log"
rc=0
start=$(date +%s.%N)
( cd "$work/src" && CCACHE_DISABLE=1 QOR_CI_KEEP_GOING=1 QOR_CI_TIMES="$times" ./.ci/run ) > "$work/ci.log" 2>&1 || rc=$?
end=$(date +%s.%N)
kill $sampler 2>/dev/null || true
[ $rc -ne 0 ] && { tail -n 40 "$work/ci.log"; echo "ci-time: .ci/run FAILED ($rc)"; }

# Stages that run beside another overlap: the total wall time is the whole run's.
awk -F'\t' -v budget=$BUDGET_CPU_S -v wall_budget=$BUDGET_WALL_S -v W="$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')" '
  BEGIN { printf "%-16s %9s %9s %9s %9s %10s\n", "stage", "wall s", "user s", "system s", "CPU s", "peak RSS" }
  { cpu = $3 + $4; C += cpu; if ($5 > R) R = $5
    printf "%-16s %9.0f %9.0f %9.0f %9.0f %7.0f MB%s\n", $1, $2, $3, $4, cpu, $5 / 1024, ($6 != 0 ? "  FAILED" : "") }
  END { printf "%-16s %9.0f %9s %9s %9.0f %7.0f MB\n", "total", W, "", "", C, R / 1024
        printf "CPU %.1f min of a budget of %.0f min: %s; wall %.1f min of %.0f: %s\n", C / 60, budget / 60,
               (C <= budget ? "within" : "OVER"), W / 60, wall_budget / 60, (W <= wall_budget ? "within" : "OVER") }' "$times"
awk -v cores="$(nproc)" '{ s += $1; if ($1 > m) m = $1; n++ }
  END { if (n) printf "machine: %d cores, one-minute load during the run: mean %.1f, peak %.1f\n", cores, s / n, m }' "$work/load"
# Each tree's test run: its wall time as CTest reports it, the 20 slowest suites and the
# journey steps' share (scripts/test-log.sh reads CTest's log of the run).
for tree in build build-asan; do
  [ -f "$work/src/$tree/Testing/Temporary/LastTest.log" ] || continue
  echo
  awk -v tree="$tree" '/^Total Test time \(real\)/ { t[++n] = $(NF - 1) }
    END { i = (tree == "build" ? 1 : 2); if (i <= n) printf "Test run in %s: %.0f s wall\n", tree, t[i] }' "$work/ci.log"
  bash scripts/test-log.sh slowest "$work/src/$tree" 20
done
if [ $KEEP -eq 0 ] && [ $rc -eq 0 ]; then rm -rf "$work"; fi
exit $rc
