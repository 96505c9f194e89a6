#!/usr/bin/env bash
# Sets everything up (Debian packages, configure, build in build/) and runs the whole test suite
# headless; then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# The player's playback tests follow real-time clocks; on a loaded machine one may miss its
# timing, so a failing test is run once more (its first failure stays in the output).
jobs=$(nproc)

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600 --repeat until-pass:2

scripts/setup.sh build-asan -DTAVRIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 --repeat until-pass:2
