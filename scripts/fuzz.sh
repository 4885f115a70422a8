#!/usr/bin/env bash
# Builds the core with clang, ASan and UBSan in build-fuzz/, runs its unit tests once under the
# sanitizers, then each fuzz target on a scratch copy of its corpus.
#   scripts/fuzz.sh [SECONDS]   each target SECONDS long (default 300)
#   scripts/fuzz.sh --smoke     each target 20 s, as ./test does
# Crash inputs land in build-fuzz/runs/<target>/; the exit status is non-zero if anything failed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh

seconds=300
if [ "${1:-}" = "--smoke" ]; then
  seconds=20
elif [ -n "${1:-}" ]; then
  [[ "$1" =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS|--smoke]" >&2; exit 2; }
  seconds=$1
fi

quendrix_install_missing "${QUENDRIX_BUILD_PACKAGES[@]}" "${QUENDRIX_FUZZ_PACKAGES[@]}"

build=build-fuzz
jobs=$(nproc)
((jobs > 2)) && jobs=2
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQUENDRIX_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

# Any report stops the program with a failure; -fno-sanitize-recover=all makes UBSan do the same.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

passed=0
failed=0
echo "== unit tests under ASan + UBSan"
if "$build/tests/unit_tests" --gtest_brief=1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: unit tests under ASan + UBSan"
fi

targets=$(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
runs="$build/runs"

# One target: its own scratch corpus (the committed one is only read), log and crash files.
fuzz_one() {
  local target=$1 dir="$runs/$1"
  mkdir -p "$dir/corpus"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir/status"
  local seed
  for seed in tests/fuzz/corpus/"$target"/*; do
    [ -e "$dir/corpus/${seed##*/}" ] || cp "$seed" "$dir/corpus/"
  done
  local rc=0
  "$build/tests/fuzz/$target" "$dir/corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -artifact_prefix="$dir/" -print_final_stats=1 >"$dir/log" 2>&1 || rc=$?
  echo "$rc" >"$dir/status"
}

echo "== fuzz targets, ${seconds} s each, $jobs at a time"
for target in $targets; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  fuzz_one "$target" &
done
wait

for target in $targets; do
  dir="$runs/$target"
  rc=$(cat "$dir/status" 2>/dev/null || echo 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  if [ "$rc" = 0 ]; then
    passed=$((passed + 1))
    echo "ok      $target: ${execs:-?} runs, corpus $(find "$dir/corpus" -type f | wc -l) files"
  else
    failed=$((failed + 1))
    echo "FAILED  $target (exit $rc); last lines of $dir/log:"
    grep -v '^#[0-9]' "$dir/log" | tail -40 | sed 's/^/    /'
    for input in "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*; do
      [ -e "$input" ] && echo "    reproduce: $build/tests/fuzz/$target $input"
    done
  fi
done

echo "fuzz: $passed passed, $failed failed"
((failed == 0))
