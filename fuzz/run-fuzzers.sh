#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and prints its figures.
#   fuzz/run-fuzzers.sh BUILD_DIR SECONDS [WORK_DIR] [target ...]
# BUILD_DIR is a build configured with -DVIDORA_FUZZ=ON (the targets are in
# BUILD_DIR/fuzz). Each target starts from a copy of its seeds in
# fuzz/corpus/<name> and grows it in WORK_DIR/corpus/<name> (default
# BUILD_DIR/fuzz-work); a crash or broken check leaves its input in
# WORK_DIR/crashes and makes the exit status 1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?build folder}
seconds=${2:?seconds per target}
work=${3:-$build/fuzz-work}
shift $(($# < 3 ? $# : 3))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$here"/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
mkdir -p "$work/crashes" "$work/logs"
status=0
printf '%-11s %10s %8s %8s %10s  %s\n' target execs seconds corpus bytes result
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "run-fuzzers: $bin is missing" >&2
    status=1
    continue
  fi
  mkdir -p "$work/corpus/$t"
  cp -n "$here/corpus/$t/"* "$work/corpus/$t/" 2>/dev/null
  log="$work/logs/$t.log"
  start=$(date +%s.%N)
  # Leaks of Qt's and libxml2's process-wide caches are not findings.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:symbolize=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/$t-" "$work/corpus/$t" >"$log" 2>&1
  rc=$?
  end=$(date +%s.%N)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  files=$(find "$work/corpus/$t" -type f | wc -l)
  bytes=$(du -sb "$work/corpus/$t" | cut -f1)
  result=ok
  if [ $rc -ne 0 ]; then
    result="FAILED (rc=$rc, see $log)"
    status=1
  fi
  printf '%-11s %10s %8.1f %8s %10s  %s\n' "$t" "${execs:-?}" "$(echo "$end - $start" | bc)" \
    "$files" "$bytes" "$result"
  if [ $rc -ne 0 ]; then
    grep -m1 -E 'ERROR: |fuzz: check failed|runtime error' "$log" >&2
  fi
done
exit $status
