#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into ./build-fuzz, then runs each target over its seed corpus (fuzz/corpus/<target>/) and fuzzes
# it for a few seconds more. Any crash, leak, time-out or sanitizer report fails the script; the
# input that showed it is left in build-fuzz/artifacts/.
#
#   bash scripts/fuzz.sh                  every target
#   bash scripts/fuzz.sh fuzz_csv ...     the named targets only
#
# FUZZ_SECONDS: length of each bounded run (default 5; 0 runs the corpus only).
# JOBS: parallel build jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
seconds=${FUZZ_SECONDS:-5}
dir=build-fuzz

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVIA_FUZZ=ON \
  -DPORTAVIA_SANITIZE=address,undefined "${launcher[@]}" >/dev/null
cmake --build "$dir" -j"$jobs" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for c in fuzz/corpus/*/; do
    targets+=("$(basename "$c")")
  done
fi

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$dir/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=()
for t in "${targets[@]}"; do
  bin="$dir/fuzz/$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: no target $t" >&2
    failed+=("$t")
    continue
  fi
  # New inputs go to a scratch folder; the corpus in the tree stays as it is.
  mkdir -p "$work/$t"
  if [ "$seconds" -gt 0 ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-runs=0)
  fi
  start=$(date +%s)
  if "$bin" "${limit[@]}" -timeout=10 -rss_limit_mb=2560 -max_len=20000 -print_final_stats=0 \
    -artifact_prefix="$dir/artifacts/$t-" "$work/$t" "fuzz/corpus/$t" >"$work/$t.log" 2>&1; then
    echo "fuzz: $t passed ($(($(date +%s) - start)) s, $(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -1))"
  else
    tail -60 "$work/$t.log" >&2
    echo "fuzz: $t FAILED; input in $dir/artifacts/" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
