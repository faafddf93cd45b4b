#!/usr/bin/env bash
# One command on a fresh Debian machine: install what is missing, build, run every test, then run
# the fuzz targets over their corpora (scripts/fuzz.sh; PORTAVIA_SKIP_FUZZ=1 leaves that out).
#
#   bash scripts/test.sh              build into ./build, run every test, then the fuzz step
#   bash scripts/test.sh --sanitize   every test built with AddressSanitizer and UndefinedBehavior-
#                                     Sanitizer into ./build-asan, and run (no fuzz step)
#   bash scripts/test.sh --tsan       the threaded tests (the SDK's) built with ThreadSanitizer into
#                                     ./build-tsan, and run (no fuzz step)
#
# JOBS sets the number of parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

mode=default
case "${1:-}" in
"") ;;
--sanitize) mode=asan ;;
--tsan) mode=tsan ;;
-h | --help)
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
  ;;
*)
  echo "unknown option: $1 (try --help)" >&2
  exit 2
  ;;
esac

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
bash scripts/setup.sh

if [ "$mode" = default ]; then
  bash scripts/build.sh
  (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)
  if [ "${PORTAVIA_SKIP_FUZZ:-0}" != 1 ]; then
    bash scripts/fuzz.sh
  fi
  exit 0
fi

# A sanitizer build in a folder of its own, sharing the compiler cache with the normal build.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
export QT_QPA_PLATFORM=offscreen
if [ "$mode" = asan ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVIA_SANITIZE=address,undefined \
    "${launcher[@]}"
  # The test programs and what they link; tools, simulator programs and benchmarks are left out.
  mapfile -t tests < <(cmake --build "$dir" --target help | sed -n 's/^\(test_[A-Za-z0-9_]*\):.*/\1/p' | sort -u)
  cmake --build "$dir" -j"$jobs" --target "${tests[@]}"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 1200)
else
  dir=build-tsan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVIA_SANITIZE=thread "${launcher[@]}"
  cmake --build "$dir" -j"$jobs" --target test_sdk
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
  (cd "$dir/tests/sdk" && ctest --output-on-failure -j"$jobs" --timeout 1200)
fi
