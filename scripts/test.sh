#!/usr/bin/env bash
# One command on a fresh Debian machine: install what is missing, build, run every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600
