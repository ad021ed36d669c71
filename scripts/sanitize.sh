#!/usr/bin/env bash
# Hardening runs with clang's sanitizers, each in its own build directory:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer, libFuzzer on the saved-state loader,
#               then the in-process soak, the real-time safety test and the lazy-clearing test
#   build-tsan  ThreadSanitizer, the test that loads states while blocks are processed and the
#               in-process soak (automation, states from another thread, editor opened and closed)
# Only the targets these runs need are built, never the plug-in formats.
# FUZZ_SECONDS (default 60) bounds the fuzzing; JOBS the build parallelism.
# With the argument "fuzz", only the fuzzer is built and run (`make fuzz`, for long campaigns).
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-$(nproc)}
CONCURRENT_TESTS='SessionState.LoadWhileProcessing*:InProcessSoak*'
ASAN_TESTS='InProcessSoak*:RealTimeSafety*'
ASAN_DSP_TESTS='DelayEngineClearing*'
# Seconds of audio for the in-process soak under each sanitizer (they run it 3 to 15 times slower).
ASAN_SOAK_SECONDS=${ASAN_SOAK_SECONDS:-10}
TSAN_SOAK_SECONDS=${TSAN_SOAK_SECONDS:-4}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "sanitize: clang++ not found, skipped (scripts/install-deps.sh installs it)"
  exit 0
fi

started=$(date +%s)

# Builds quietly; on failure shows the end of the log.
build () {
  local dir=$1 target=$2; shift 2
  mkdir -p "$dir"
  if ! { CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_BENCHMARKS=OFF "$@" \
         && cmake --build "$dir" --target "$target" --parallel "$JOBS"; } >"$dir/sanitize-build.log" 2>&1; then
    tail -n 40 "$dir/sanitize-build.log"
    echo "sanitize: FAILED to build $target in $dir (log: $dir/sanitize-build.log)"
    exit 1
  fi
}

only_fuzz=false
[ "${1:-}" = fuzz ] && only_fuzz=true

echo "sanitize: building the state fuzzer (ASan + UBSan) in build-asan"
build build-asan QuorvelStateFuzzer -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=ON
fuzzer=build-asan/fuzz/QuorvelStateFuzzer
corpus=build-asan/fuzz/corpus
crashes=build-asan/fuzz/crashes
mkdir -p "$crashes"
"$fuzzer" --write-seeds="$corpus"

echo "sanitize: fuzzing the state loader for ${FUZZ_SECONDS} s"
log=build-asan/fuzz/fuzz.log
# The largest states the loader accepts (256 KB at every limit) take about 10 ms in a release
# build but seconds under the sanitizers on a busy machine; a state that hangs still trips this.
if ! "$fuzzer" -max_total_time="$FUZZ_SECONDS" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -dict=tests/fuzz/state.dict \
       -artifact_prefix="$crashes/" "$corpus" >"$log" 2>&1; then
  grep -v '^#' "$log" | tail -n 40
  input=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
  echo "sanitize: FAILED: the state fuzzer found a failing input: ${input:-see $log}"
  echo "sanitize: reproduce with: $fuzzer ${input:-INPUT}"
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
fuzz_time=$(sed -n 's/.*Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log")
fuzz_time=${fuzz_time:-$FUZZ_SECONDS}
rate=$(( runs / (fuzz_time > 0 ? fuzz_time : 1) ))
echo "sanitize: fuzzing passed: ${runs} inputs in ${fuzz_time} s (${rate}/s), corpus $(ls "$corpus" | wc -l) files"
$only_fuzz && exit 0

echo "sanitize: building the tests (ASan + UBSan) in build-asan"
build build-asan QuorvelTests -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=ON
build build-asan QuorvelDspTests -DQUORVEL_SANITIZE=address,undefined -DQUORVEL_FUZZ=ON -DQUORVEL_BUILD_TESTS=ON
echo "sanitize: the in-process soak and the real-time tests, under AddressSanitizer + UndefinedBehaviorSanitizer"
if ! QUORVEL_SOAK_SECONDS=$ASAN_SOAK_SECONDS ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
       build-asan/tests/QuorvelTests --gtest_filter="$ASAN_TESTS" >build-asan/asan-tests.log 2>&1 \
   || ! ASAN_OPTIONS="detect_leaks=1" UBSAN_OPTIONS="print_stacktrace=1" \
       build-asan/tests/QuorvelDspTests --gtest_filter="$ASAN_DSP_TESTS" >>build-asan/asan-tests.log 2>&1; then
  tail -n 60 build-asan/asan-tests.log
  echo "sanitize: FAILED: ASan + UBSan run (log: build-asan/asan-tests.log)"
  exit 1
fi

echo "sanitize: building the tests (TSan) in build-tsan"
build build-tsan QuorvelTests -DQUORVEL_SANITIZE=thread
echo "sanitize: loading states while blocks are processed, under ThreadSanitizer"
if ! QUORVEL_SOAK_SECONDS=$TSAN_SOAK_SECONDS TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build-tsan/tests/QuorvelTests --gtest_filter="$CONCURRENT_TESTS" \
       >build-tsan/tsan.log 2>&1; then
  tail -n 60 build-tsan/tsan.log
  echo "sanitize: FAILED: ThreadSanitizer run (log: build-tsan/tsan.log)"
  exit 1
fi

echo "sanitize: passed (fuzzing ${fuzz_time} s at ${rate} inputs/s; ASan soak clean; TSan concurrent load and soak clean) in $(( $(date +%s) - started )) s"
