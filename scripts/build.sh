#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh            -> build/        (Release: what a user installs)
#   scripts/build.sh asan       -> build-asan/   (address + undefined behaviour sanitizers, debug information)
#   scripts/build.sh tsan       -> build-tsan/   (thread sanitizer)
#   scripts/build.sh fuzz       -> build-fuzz/   (clang, libFuzzer targets)
# Arguments after the flavour go to `cmake --build` (for example --target NAME).
set -euo pipefail
cd "$(dirname "$0")/.."
flavour="${1:-release}"
jobs="$(nproc)"
# Sanitizer reports need file and line, not variables: line tables cost a
# quarter less to compile than full debug information.
line_tables_only=(-DCMAKE_CXX_FLAGS_DEBUG=-g1)
case "$flavour" in
  release) dir=build;      args=(-DCMAKE_BUILD_TYPE=Release) ;;
  asan)    dir=build-asan; args=(-DQUILLONIX_SANITIZE=address,undefined -DQUILLONIX_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug "${line_tables_only[@]}") ;;
  tsan)    dir=build-tsan; args=(-DQUILLONIX_SANITIZE=thread -DQUILLONIX_BUILD_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Debug "${line_tables_only[@]}") ;;
  fuzz)    dir=build-fuzz; args=(-DCMAKE_CXX_COMPILER=clang++ -DQUILLONIX_BUILD_FUZZERS=ON -DQUILLONIX_BUILD_TESTS=OFF -DQUILLONIX_BUILD_BENCHMARKS=OFF -DQUILLONIX_SANITIZE=address,undefined) ;;
  *) echo "usage: scripts/build.sh [release|asan|tsan|fuzz] [cmake --build arguments]" >&2; exit 2 ;;
esac
# QUILLONIX_BUILD_BENCHMARKS=OFF leaves the benchmarks out of the release flavour (CI runs none).
if [ "$flavour" = release ]; then args+=(-DQUILLONIX_BUILD_BENCHMARKS="${QUILLONIX_BUILD_BENCHMARKS:-ON}"); fi
# A compiler cache, where one is installed, lets checkouts of the same tree share objects.
if command -v ccache >/dev/null 2>&1; then
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi
cmake -S . -B "$dir" "${args[@]}" >/dev/null
cmake --build "$dir" -j "$jobs" "${@:2}"
