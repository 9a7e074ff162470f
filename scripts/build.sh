#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh            -> build/        (RelWithDebInfo)
#   scripts/build.sh asan       -> build-asan/   (address + undefined behaviour sanitizers)
#   scripts/build.sh tsan       -> build-tsan/   (thread sanitizer)
#   scripts/build.sh fuzz       -> build-fuzz/   (clang, libFuzzer targets)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-release}"
jobs="$(nproc)"
case "$flavour" in
  release) dir=build;      args=() ;;
  asan)    dir=build-asan; args=(-DQUILLONIX_SANITIZE=address,undefined -DQUILLONIX_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan)    dir=build-tsan; args=(-DQUILLONIX_SANITIZE=thread -DQUILLONIX_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug) ;;
  fuzz)    dir=build-fuzz; args=(-DCMAKE_CXX_COMPILER=clang++ -DQUILLONIX_BUILD_FUZZERS=ON -DQUILLONIX_BUILD_TESTS=OFF -DQUILLONIX_BUILD_BENCHMARKS=OFF -DQUILLONIX_SANITIZE=address,undefined) ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan|fuzz]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${@:2}"
