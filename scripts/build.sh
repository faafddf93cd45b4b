#!/usr/bin/env bash
# Configures and builds everything into ./build (Release with debug info).
# JOBS sets the number of parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  # Paths relative to the checkout, so every clone on this machine shares one cache.
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
  # What ccache needs to cache compilations that use a precompiled header (-DPORTAVIA_PCH=ON):
  # the header's macros and time macros cannot be checked, and the header is newer than the cache.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build -j"$jobs"
