#!/usr/bin/env bash
# Times `tavrin-convert transcode` against Debian's ffmpeg program, both with their default
# threading, on the same conversions of a generated 8-second 1920x1080 H.264 + AAC clip:
#   (a) libx264 1280x720 4000 kbit/s + AAC 128 kbit/s in MP4
#   (b) MPEG-4 1280x720 4000 kbit/s + MP3 128 kbit/s in AVI
# Runs are paired (ours, then ffmpeg, alternating which goes first). Prints per case the median
# wall and CPU times, the ratio of the medians and the median of the per-pair ratios (target:
# wall time at most 1.05x ffmpeg's), with the load average before and after.
#
# Usage: bench/transcode_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
# Needs the ffmpeg program (apt-get install ffmpeg); it is only the yardstick.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CONVERT="$BUILD/tools/tavrin-convert"
CLIPMAKER="$BUILD/bench/tavrin-bench-clip"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/bench_common.sh"
[ -x "$CONVERT" ] && [ -x "$CLIPMAKER" ] || { echo "build tavrin-convert and tavrin-bench-clip first" >&2; exit 2; }

SRC="$WORK/source_1920x1080.mp4"
"$CLIPMAKER" "$SRC" 1920x1080 8

run_case() {
  local name=$1 ext=$2; shift 2
  local our_args=() ff_args=() side=ours
  for a in "$@"; do
    if [ "$a" = "--" ]; then side=ff; continue; fi
    if [ $side = ours ]; then our_args+=("$a"); else ff_args+=("$a"); fi
  done
  local ours=() theirs=() pairs=() o f
  for ((i = 0; i < RUNS; i++)); do
    if ((i % 2)); then
      f=$(timed ffmpeg -nostdin -y -i "$SRC" "${ff_args[@]}" "$WORK/ffmpeg.$ext")
      o=$(timed "$CONVERT" transcode "$SRC" "$WORK/ours.$ext" "${our_args[@]}")
    else
      o=$(timed "$CONVERT" transcode "$SRC" "$WORK/ours.$ext" "${our_args[@]}")
      f=$(timed ffmpeg -nostdin -y -i "$SRC" "${ff_args[@]}" "$WORK/ffmpeg.$ext")
    fi
    ours+=("$o")
    theirs+=("$f")
    pairs+=("$(ratio "${o%% *}" "${f%% *}")")
  done
  local ow oc fw fc
  ow=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f1 | median)
  oc=$(printf '%s\n' "${ours[@]}" | cut -d' ' -f2 | median)
  fw=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f1 | median)
  fc=$(printf '%s\n' "${theirs[@]}" | cut -d' ' -f2 | median)
  printf '%s\n  tavrin wall %6.3f s cpu %6.3f s | ffmpeg wall %6.3f s cpu %6.3f s\n' "$name" \
    "$ow" "$oc" "$fw" "$fc"
  printf '  wall ratio %s (medians), %s (median of %d pairs); cpu ratio %s\n' "$(ratio "$ow" "$fw")" \
    "$(printf '%s\n' "${pairs[@]}" | median)" "$RUNS" "$(ratio "$oc" "$fc")"
}

echo "cores: $(nproc), runs per case: $RUNS, load before: $(load)"
run_case "(a) 1080p h264+aac -> libx264 1280x720 4000k + aac 128k / mp4" mp4 \
  --out vcodec=libx264 --out s=1280x720 --out b=4000k --out acodec=aac --out ab=128k \
  -- -c:v libx264 -s 1280x720 -b:v 4000k -c:a aac -b:a 128k
run_case "(b) 1080p h264+aac -> mpeg4 1280x720 4000k + mp3 128k / avi" avi \
  --out vcodec=mpeg4 --out s=1280x720 --out b=4000k --out acodec=libmp3lame --out ab=128k \
  -- -c:v mpeg4 -s 1280x720 -b:v 4000k -c:a libmp3lame -b:a 128k
echo "load after: $(load)"
