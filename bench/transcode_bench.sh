#!/usr/bin/env bash
# Times `tavrin-convert transcode` against Debian's ffmpeg program on the same conversions:
#   (a) MPEG-4 320x240 800 kbit/s + MP3 128 kbit/s in AVI
#   (b) libx264 (preset veryfast) 640x480 1000 kbit/s + AAC 128 kbit/s in MP4
# from a generated 10-second 1280x720 clip, one codec thread each, several runs per case.
# Prints each case's median wall time and the ratio ours/ffmpeg (target: at most 1.05).
#
# Usage: bench/transcode_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
# Needs the ffmpeg program (apt-get install ffmpeg); it is only the yardstick.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
CONVERT="$BUILD/tools/tavrin-convert"
CLIPMAKER="$BUILD/bench/tavrin-bench-clip"
command -v ffmpeg >/dev/null || { echo "ffmpeg not found (apt-get install ffmpeg)" >&2; exit 2; }
[ -x "$CONVERT" ] && [ -x "$CLIPMAKER" ] || { echo "build tavrin-convert and tavrin-bench-clip first" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SRC="$WORK/source_1280x720.mp4"
"$CLIPMAKER" "$SRC"

# Wall time of one command in seconds.
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

run_case() {
  local name=$1 ext=$2; shift 2
  local ours=() theirs=()
  local our_args=() ff_args=() side=ours
  for a in "$@"; do
    if [ "$a" = "--" ]; then side=ff; continue; fi
    if [ $side = ours ]; then our_args+=("$a"); else ff_args+=("$a"); fi
  done
  for ((i = 0; i < RUNS; i++)); do
    ours+=("$(seconds "$CONVERT" transcode "$SRC" "$WORK/ours.$ext" "${our_args[@]}")")
    theirs+=("$(seconds ffmpeg -nostdin -y -threads 1 -i "$SRC" "${ff_args[@]}" "$WORK/ffmpeg.$ext")")
  done
  local mo mf
  mo=$(printf '%s\n' "${ours[@]}" | median)
  mf=$(printf '%s\n' "${theirs[@]}" | median)
  printf '%-34s tavrin %6.3f s   ffmpeg %6.3f s   ratio %.3f\n' "$name" "$mo" "$mf" \
    "$(awk -v a="$mo" -v b="$mf" 'BEGIN { print a / b }')"
}

echo "runs per case: $RUNS"
run_case "(a) mpeg4 320x240 + mp3 / avi" avi \
  --out vcodec=mpeg4 --out s=320x240 --out b=800k --out acodec=libmp3lame --out ab=128k \
  --out ar=44100 --out ac=2 \
  -- -c:v mpeg4 -s 320x240 -b:v 800k -c:a libmp3lame -b:a 128k -ar 44100 -ac 2 -threads 1
run_case "(b) libx264 640x480 + aac / mp4" mp4 \
  --out vcodec=libx264 --out preset=veryfast --out s=640x480 --out b=1000k --out acodec=aac \
  --out ab=128k --out ar=44100 --out ac=2 \
  -- -c:v libx264 -preset veryfast -s 640x480 -b:v 1000k -c:a aac -b:a 128k -ar 44100 -ac 2 \
  -threads 1
