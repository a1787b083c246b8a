#!/bin/sh
# Installs what is missing, the test tools included; makes the plain build that a new user
# makes, every option at its default (benchmarks included), and runs each benchmark once
# briefly; builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs the
# whole test suite; then builds the tests with ThreadSanitizer and runs those that drive the
# threads of the conversion; last, a short fuzzing run.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

# A benchmark that no longer compiles or crashes fails here; nothing is timed.
cmake -S . -B build-plain
cmake --build build-plain -j"$jobs"
ctest --test-dir build-plain --output-on-failure -L benchmark --no-tests=error

cmake -S . -B build-test -DQVN_SANITIZE=ON -DQVN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j"$jobs"
ctest --test-dir build-test --output-on-failure -j"$jobs"

cmake -S . -B build-tsan -DQVN_TSAN=ON -DQVN_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-tsan -j"$jobs" --target qvnconv_tests
# The converters that these tests start are built with ThreadSanitizer too; a report makes
# them (and so the test) fail.
TSAN_OPTIONS="halt_on_error=1 suppressions=$(pwd)/tools/tsan-suppressions.txt" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R "FramePipeline|ConversionRun|MovieFile"

# The smoke run of the fuzzing campaign: a few hundred inputs from fixed seeds.
tools/fuzz.sh --runs 200
echo "tools/test.sh: plain build and benchmarks, sanitizer tests, thread tests and the fuzzing smoke run passed"
