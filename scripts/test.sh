#!/usr/bin/env bash
# One command on a fresh Debian machine: install what is missing, build, run every test, then run
# the fuzz targets over their corpora (scripts/fuzz.sh; PORTAVIA_SKIP_FUZZ=1 leaves that out).
#
#   bash scripts/test.sh              build into ./build, run every test, then the fuzz step
#   bash scripts/test.sh --sanitize   every test built with AddressSanitizer and UndefinedBehavior-
#                                     Sanitizer into ./build-asan, and run (no fuzz step)
#   bash scripts/test.sh --parsers    the same sanitizers on the tests of the parsers of outside
#                                     data only (the SDK, texts, CSV, Wiegand formats, templates),
#                                     in ./build-asan; CI runs it
#   bash scripts/test.sh --tsan       the tests that drive the program's threads built with
#                                     ThreadSanitizer into ./build-tsan, and run (no fuzz step)
#
# The default run also runs the tests of window stacking, which only a window manager shows, on an
# X server of their own (xvfb-run) with openbox started for them and stopped after them; they are
# skipped, with a line that says so, only when no X server or window manager can be had.
#
# JOBS sets the number of parallel build jobs (default: the number of cores); TEST_JOBS the number of
# tests run at once (default: twice JOBS, since most end-to-end tests spend their time waiting on a
# simulated device's time-out, not on a core). After each test run a line
# says how many tests were skipped because the public fingerprint images are absent.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=default
case "${1:-}" in
"") ;;
--sanitize) mode=asan ;;
--parsers) mode=parsers ;;
--tsan) mode=tsan ;;
-h | --help)
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
  ;;
*)
  echo "unknown option: $1 (try --help)" >&2
  exit 2
  ;;
esac

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# ThreadSanitizer's programs take several times the memory of the others: one test per job there.
if [ "$mode" = tsan ]; then
  test_jobs=${TEST_JOBS:-$jobs}
else
  test_jobs=${TEST_JOBS:-$((jobs * 2))}
fi
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen

# The tests that skip without the public fingerprint images say so with this text. A folder named by
# the environment is used by the configure step and by the tests themselves, as an absolute path.
fpdata_reason="public fingerprint images not found"
if [ -n "${PORTAVIA_FPDATA_DIR:-}" ]; then
  PORTAVIA_FPDATA_DIR=$(realpath -m -- "$PORTAVIA_FPDATA_DIR")
  export PORTAVIA_FPDATA_DIR
fi

# Runs CTest in each folder given (relative to the build folder $1; "folder:regex" runs only the
# tests whose names match) and then says how many tests skipped for want of the fingerprint images,
# so that a run without them is not taken for a full one. Returns CTest's failure, if any.
run_ctest() {
  local build=$1 timeout=$2
  shift 2
  local status=0 skipped=0 item folder log n
  local only=()
  for item in "$@"; do
    folder=${item%%:*}
    only=()
    if [ "$folder" != "$item" ]; then
      only=(-R "${item#*:}")
    fi
    # A test that fails counts as failed at once, in every run: the tests check behaviour with
    # bounds that a busy machine does not reach (the pauses of the window are held to a fraction of
    # a device's time-out; the goal of 100 ms is the benchmarks'), and a second attempt would let a
    # race or a memory fault that shows only now and then pass as "100% tests passed".
    (cd "$build/$folder" &&
      ctest --output-on-failure -j"$test_jobs" --timeout "$timeout" "${only[@]}") || status=1
    log="$build/$folder/Testing/Temporary/LastTest.log"
    if [ -f "$log" ]; then
      # A sanitizer's report fails the run even where the process that printed it ended well (a
      # simulator or other program that a test starts, whose own exit the test does not judge).
      if grep -q -E '^(WARNING: ThreadSanitizer|==[0-9]+==ERROR: (Address|Leak)Sanitizer|SUMMARY: (Undefined|Address|Thread)|.*: runtime error: )' "$log"; then
        echo "A sanitizer reported in $build/$folder (see $log):" >&2
        grep -n -m 5 -E '^(WARNING: ThreadSanitizer|==[0-9]+==ERROR: (Address|Leak)Sanitizer|SUMMARY: (Undefined|Address|Thread)|.*: runtime error: )' "$log" >&2
        status=1
      fi
      # The log has one block per test, each opened by an "N/M Testing: name" line.
      n=$(awk -v reason="$fpdata_reason" '
        /^[0-9]+\/[0-9]+ Testing: / { if (hit) count++; hit = 0 }
        index($0, reason) { hit = 1 }
        END { if (hit) count++; print count + 0 }' "$log")
      skipped=$((skipped + n))
    fi
  done
  local where=${PORTAVIA_FPDATA_DIR:-}
  if [ -z "$where" ]; then
    where=$(sed -n 's/^PORTAVIA_FPDATA_DIR=//p' "$build/portavia-test-paths.txt" 2>/dev/null || true)
  fi
  echo "Skipped for want of the public fingerprint images (${where:-../shared/fpdata}): $skipped tests"
  return $status
}

# The tests that need a window manager to stack windows (their names hold "UnderWindowManager";
# under the offscreen platform of the CTest run they skip), each in a process of its own, on an X
# server that xvfb-run starts with openbox on it. Returns their failure, if any.
run_stacking_tests() {
  local build=$1 program=$1/tests/program/test_program
  local filter='*UnderWindowManager*'
  if [ ! -x "$program" ]; then
    echo "Stacking tests: $program was not built" >&2
    return 1
  fi
  if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v openbox >/dev/null 2>&1; then
    echo "Stacking tests skipped: no X server with a window manager can be had (xvfb-run, openbox)"
    return 0
  fi
  # Inside that server a test that finds no window manager fails rather than skips.
  XDG_CONFIG_HOME="$PWD/$build/test-config" QT_QPA_PLATFORM=xcb PORTAVIA_REQUIRE_WINDOW_MANAGER=1 \
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
      program=$1 filter=$2
      openbox --sm-disable >/dev/null 2>&1 &
      wm=$!
      # The window manager has taken the screen once the root window names it.
      for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
      done
      passed=0 failed=0
      for test in $("$program" --gtest_list_tests --gtest_filter="$filter" |
        awk "/^[^ ]/ { suite = \$1 } /^  / { print suite \$1 }"); do
        if timeout 600 "$program" --gtest_filter="$test"; then
          passed=$((passed + 1))
        else
          failed=$((failed + 1))
        fi
      done
      kill "$wm" 2>/dev/null
      wait "$wm" 2>/dev/null
      echo "Stacking tests under a window manager: $passed passed, $failed failed"
      [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]' _ "$program" "$filter"
}

if [ "$mode" = default ]; then
  bash scripts/build.sh
  status=0
  run_ctest build 600 . || status=1
  run_stacking_tests build || status=1
  if [ "$status" -ne 0 ]; then
    exit "$status"
  fi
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
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Names of the build folder's targets.
targets_of() {
  cmake --build "$1" --target help | sed -n 's/^\([A-Za-z0-9_.+-]*\): .*/\1/p' | sort -u
}

if [ "$mode" = asan ] || [ "$mode" = parsers ]; then
  dir=build-asan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVIA_SANITIZE=address,undefined \
    "${launcher[@]}" >/dev/null
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  if [ "$mode" = parsers ]; then
    # The SDK (device replies, LAN datagrams, module and USB-memory files, with the fuzz targets'
    # regression cases), the core's readers of outside data (CSV, texts in CP949 and UTF-8, Wiegand
    # formats, numbers in texts, stored dates, MD5) and the fingerprint templates (device templates
    # and ISO records).
    core="^(ReadCsvRecord|Cp949|Utf8|ParseIntToken|BytesToHexText|EscapeSql|WiegandFormatData|WiegandFormatTable|DbDateTest|Md5|StringTable|StatusText)\\."
    templates="^(IsoRecord|CheckTemplateHeader|DecodeTemplate|EncodeTemplate|ReencodeTemplate|FitToTemplateSize|NativeTemplateSize)\\."
    cmake --build "$dir" -j"$jobs" --target test_sdk test_core test_fingerprint
    run_ctest "$dir" 1200 tests/sdk "tests/core:$core" "tests/fingerprint:$templates"
    exit
  fi
  # What CTest runs: the test programs (and what they need, which they name as dependencies) and
  # every other program that a test command names, such as the simulators whose --help is tested.
  abs=$(cd "$dir" && pwd)
  mapfile -t all < <(targets_of "$dir")
  mapfile -t named < <((cd "$dir" && ctest --show-only=json-v1) | grep -o "\"$abs/[^\"]*\"" | tr -d '"' |
    xargs -r -n1 basename | sort -u)
  mapfile -t build < <(printf '%s\n' "${all[@]}" | grep '^test_' || true)
  for t in "${named[@]}"; do
    if printf '%s\n' "${all[@]}" | grep -qx -- "$t"; then
      build+=("$t")
    fi
  done
  mapfile -t build < <(printf '%s\n' "${build[@]}" | sort -u)
  cmake --build "$dir" -j"$jobs" --target "${build[@]}" stale_string_read
  # A worker's read through a pointer into a string that another thread freed (inside QtCore) must
  # be reported: the ThreadSanitizer run cannot see Qt's frees, this run does.
  probe_log="$dir/stale_string_read.log"
  if "$dir/tests/sanitizers/stale_string_read" >"$probe_log" 2>&1 ||
    ! grep -q 'AddressSanitizer: heap-use-after-free' "$probe_log"; then
    echo "AddressSanitizer did not report the stale string read (see $probe_log)" >&2
    exit 1
  fi
  run_ctest "$dir" 1200 .
  exit
fi

# ThreadSanitizer: the SDK and the program's own threads: the device step's worker, the walks'
# workers, the monitoring and firmware workers, the device search, the user-send relay workers and
# the scanner manager. The SDK, user, frame, monitoring and scanner tests run whole; of the others
# the tests that start those threads: the device steps and their windows, the USB-memory scan and
# the monitoring worker (core), the steps beside the monitoring worker and the schedule (logs), the
# walks and the device search under the device pane and its dialogs (frame_ui), the forms' calls
# beside a walk's worker and their questions between sessions (devconfig), and the program's
# commands with walks and steps in their gaps and the commands and dialogs that call a device in
# steps beside the monitoring worker, the device-user window's listing and import, the cancelled
# start-up walk and the controller's page (program). Qt is not instrumented:
# scripts/tsan-suppressions.txt names the libraries whose own allocations and copies it ignores
# (Qt's and GLib's) and the one glibc function whose lock it cannot see, and why that is safe;
# every access our code makes stays checked, but a free made inside QtCore is not seen (a stale read
# of a string that QtCore freed is the --sanitize run's, which checks that it reports one).
dir=build-tsan
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPORTAVIA_SANITIZE=thread "${launcher[@]}" \
  >/dev/null
cmake --build "$dir" -j"$jobs" --target test_sdk test_users test_frame test_monitor test_scanner test_core \
  test_core_ui test_logs test_devconfig test_frame_ui test_program
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
# The machine's own zone, named: glibc then keeps its saved zone name (see the suppressions file).
export TZ="${TZ:-:/etc/localtime}"
run_ctest "$dir" 1200 tests/sdk tests/users tests/frame tests/monitor tests/scanner \
  "tests/core:^(DeviceStep|UsbMemoryScan|MonitoringTest|MonitorSemaphoreTest)" \
  "tests/core_ui:^(StepWindowsOpened|EveryKindOfInput/StepInputGate)" \
  "tests/logs:(DeviceStepIsolation|LogSchedule)" \
  "tests/frame_ui:^(DeviceWalkTest|AddDeviceDialog|FoundAndFindDlgTest)\\." \
  "tests/devconfig:^(CurrentDeviceCallsTest|AskBetweenSessionsTest|LayerAskBetweenSessionsTest)" \
  "tests/program:^(ProgramCommandGap|ProgramStartsInsideAWalk|ProgramRefresh|ProgramWalk|ProgramUserWalkCancel|ProgramMonitoringStart|ProgramDeviceCommand|ProgramZoneCommands|ProgramControllerReaders|ProgramCardDevice|ProgramUserSheet|ProgramWindowCommand|ProgramTemplateReEncryption|ProgramDeviceUserSteps|ProgramWalkCancel|ProgramControllerPage)[./]"
