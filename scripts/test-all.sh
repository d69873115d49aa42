#!/usr/bin/env bash
# Checks every C++ file's format, then builds and runs every test suite: native (with the
# benchmarks' smoke runs), ASan+UBSan, TSan, Windows under Wine, and each fuzz target for a short
# while. What each preset runs is in the README's "Tests". At the end, and also when a stage
# fails, it prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

# CI gives a run 90 minutes and the project keeps it under 30: past that, the suites have grown
# enough to look at again.
readonly warn_after_s=1800
started=$SECONDS
times=()
stage() {
  local name="$1"
  shift
  local begun=$SECONDS
  "$@"
  times+=("$(printf '%-26s %5d s' "$name" $((SECONDS - begun)))")
}
report_times() {
  local total=$((SECONDS - started))
  echo "=== times"
  printf '%s\n' "${times[@]}"
  printf '%-26s %5d s (%d min %02d s)\n' total "$total" $((total / 60)) $((total % 60))
  if [ "$total" -gt "$warn_after_s" ]; then
    echo "!!! WARNING: the whole run took more than $((warn_after_s / 60)) minutes:" \
      "find the stage that grew before CI's limit is reached !!!" >&2
  fi
}
trap report_times EXIT

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}
run_tests() {
  local runner=()
  # ThreadSanitizer needs the classic address-space layout on kernels with more mmap randomness.
  [ "$1" = linux-tsan ] && runner=(setarch "$(uname -m)" -R)
  "${runner[@]}" ctest --preset "$1"
}
# The benchmarks in their short form, so that they keep working.
bench_smoke() {
  bash scripts/bench.sh --smoke --preset linux
  bash scripts/bench-ledger.sh --smoke --preset linux
}

stage bootstrap bash scripts/bootstrap.sh
stage "format check" bash scripts/check-format.sh
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(linux linux-asan linux-tsan windows linux-fuzz)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  stage "$preset build" build "$preset"
  stage "$preset tests" run_tests "$preset"
  if [ "$preset" = linux ]; then
    stage "linux benchmarks (smoke)" bench_smoke
  fi
done
