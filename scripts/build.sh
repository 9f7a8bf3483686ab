#!/usr/bin/env bash
# build.sh CONFIG [TARGET...]: configures and builds one configuration under build/.
#   release: optimised build;  asan: Debug with AddressSanitizer and UndefinedBehaviorSanitizer;
#   tsan: optimised with ThreadSanitizer (build only the targets it is for: threads_tests).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
config=${1:-release}; shift || true
case "$config" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DZUBRIK_SANITIZE=ON -DZUBRIK_BENCH=OFF -DZUBRIK_SUB_BUILDS=ON) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUBRIK_TSAN=ON -DZUBRIK_BENCH=OFF -DZUBRIK_SUB_BUILDS=OFF) ;;
  *) echo "build.sh: unknown configuration '$config' (release, asan or tsan)" >&2; exit 2 ;;
esac
dir="$top/build/$config"
# Configured every time, so that a folder made before an option changed here gets it too.
cmake -S "$top" -B "$dir" -G Ninja "${args[@]}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$dir" "${targets[@]}"
