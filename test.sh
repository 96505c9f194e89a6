#!/usr/bin/env bash
# Sets everything up (Debian packages, configure, build in build/) and runs the whole test suite
# headless; then the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

export QT_QPA_PLATFORM=offscreen SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
jobs=$(nproc)

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

scripts/setup.sh build-asan -DTAVRIN_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900
