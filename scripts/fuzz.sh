#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for SECONDS (default 60) over a writable
# copy of its seed corpus: scripts/fuzz.sh [SECONDS] [TARGET...]
# Prints each target's executions, coverage and any crash file; exits non-zero when
# a target crashed, leaked, timed out or could not run. Runs and crash files are
# kept in build-fuzz/runs/<target>/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build_dir=${AMBREL_FUZZ_BUILD_DIR:-"$root/build-fuzz"}

"$root/scripts/install-deps.sh" clang libclang-rt-14-dev
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DAMBREL_FUZZ=ON -DAMBREL_BUILD_TESTS=OFF -DAMBREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --parallel "$(nproc)" --target ambrel_fuzz

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for dir in "$root"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
failed=()
for target in "${targets[@]}"; do
  run="$build_dir/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus" "$run/crashes"
  cp "$root/fuzz/corpus/$target"/* "$run/corpus/"
  status=0
  "$build_dir/bin/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/crashes/" "$run/corpus" >"$run/log" 2>&1 || status=$?
  # The last status line: "#123 DONE cov: 456 ft: 789 corp: 12/3456b ...".
  summary=$(grep -E '^#[0-9]+' "$run/log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run/log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$summary")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$summary")
  files=$(find "$run/corpus" -type f | wc -l)
  printf '%-28s %ss: %s executions, cov %s, ft %s, corpus %s files\n' \
    "$target" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$files"
  crashes=$(find "$run/crashes" -type f)
  if [ "$status" -ne 0 ] || [ -n "$crashes" ]; then
    failed+=("$target")
    echo "  FAILED (exit $status); log: $run/log"
    grep -E 'ERROR|SUMMARY|runtime error' "$run/log" | head -n 5 | sed 's/^/  /' || true
    for crash in $crashes; do echo "  crash file: $crash"; done
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
