#!/usr/bin/env bash
# Sets up, builds and runs every test, first in the Release build and then under ASan + UBSan; then the
# threaded frames' tests under ThreadSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
jobs=$(nproc)
for config in release asan; do
  echo "=== $config ==="
  "$top/scripts/build.sh" "$config"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build/$config" --output-on-failure -j "$jobs"
done
echo "=== tsan ==="
"$top/scripts/build.sh" tsan threads_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$top/build/tsan" --output-on-failure -j "$jobs" \
  -R '^(Scenes/ThreadedFrames|WorkerPool)\.'
