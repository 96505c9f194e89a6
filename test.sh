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
# GCC 12's leak checker takes a thread-local block that glibc allocates at run time for one with
# glibc's own header whenever the block happens to start 16 bytes into a page; it then reads a
# size from the wrong place and its scan at exit crashes ("Tracer caught signal 11"), whatever the
# test did. Of the libraries FFmpeg brings in, GnuTLS is the one whose thread-local state gets
# such a block (its start-up code touches it as libavformat is loaded), so it is loaded with the
# program instead, where its thread-local state is part of the static block. The sanitizer's
# runtime has to come first.
asan_preload=$(gcc -print-file-name=libasan.so)
gnutls=$({ ldconfig -p 2>/dev/null || /sbin/ldconfig -p 2>/dev/null || true; } |
  awk '$1 == "libgnutls.so.30" && !found {print $NF; found = 1}')
if [ -n "$gnutls" ]; then asan_preload="$asan_preload $gnutls"; fi
LD_PRELOAD="$asan_preload" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1 run_suite build-asan 900
