#!/usr/bin/env bash
# Sets everything up (Debian packages, configure, build in build/) and runs the whole test suite
# headless; then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs=$(nproc)

# Every test runs once; only those labelled "realtime" (playback and other tests that follow
# real-time clocks, which a loaded machine can make miss their timing) are run once more when
# they fail, their first failure staying in the output.
run_suite() {
  local dir=$1 timeout=$2
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout "$timeout" -LE realtime
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout "$timeout" -L realtime \
    --repeat until-pass:2
}

scripts/setup.sh build
run_suite build 600

scripts/setup.sh build-asan -DTAVRIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0 run_suite build-asan 900
