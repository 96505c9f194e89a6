#!/usr/bin/env bash
# The frame hook's cost on a whole conversion: an 8-second 1920x1080 H.264 + AAC clip to
# libx264 1280x720 4000 kbit/s + AAC 128 kbit/s in MP4, through the encoder component with every
# effect on (brightness, contrast, saturation, exposure, a text and a picture) against the same
# conversion without effects; beside it Debian's ffmpeg on the same job with the equivalent
# filters (eq with brightness, contrast and saturation, then drawtext, then the scaling) against
# ffmpeg without filters. Each round runs the four in a rotating order. Prints the median wall
# times and both overheads (effects / plain; target: ours no more than ffmpeg's).
# Two more runs a round show what the hook's bitmap alone costs: ours with the hook on and nothing
# drawn (every picture to a 24-bit BGR bitmap and back), and ffmpeg converting every picture to
# bgr24 and back in its filter graph.
#
# Usage: bench/render_bench.sh [BUILD_DIR] [RUNS]     (defaults: build, 5)
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-5}
HOOK="$BUILD/bench/tavrin-bench-hook"
CLIPMAKER="$BUILD/bench/tavrin-bench-clip"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
. "$(dirname "$0")/bench_common.sh"
[ -x "$HOOK" ] && [ -x "$CLIPMAKER" ] || { echo "build tavrin-bench-hook and tavrin-bench-clip first" >&2; exit 2; }
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
[ -f "$FONT" ] || { echo "$FONT missing (apt-get install fonts-dejavu-core)" >&2; exit 2; }

SRC="$WORK/source_1920x1080.mp4"
"$CLIPMAKER" "$SRC" 1920x1080 8

OURS=(--out vcodec=libx264 --out s=1280x720 --out b=4000k --out acodec=aac --out ab=128k)
OUT_LINES=(vcodec=libx264 s=1280x720 b=4000k acodec=aac ab=128k)
FF=(-c:v libx264 -s 1280x720 -b:v 4000k -c:a aac -b:a 128k)
FILTERS="eq=brightness=0.1:contrast=1.2:saturation=0.7,drawtext=fontfile=$FONT:text='Tavrin Video Converter':x=40:y=40:fontsize=32:fontcolor=yellow"

run() {
  case $1 in
    plain) timed "$HOOK" "$SRC" "$WORK/plain.mp4" plain "${OUT_LINES[@]}" ;;
    effects) timed "$HOOK" "$SRC" "$WORK/effects.mp4" effects "${OUT_LINES[@]}" ;;
    convert) timed "$HOOK" "$SRC" "$WORK/convert.mp4" convert "${OUT_LINES[@]}" ;;
    ffplain) timed ffmpeg -nostdin -y -i "$SRC" "${FF[@]}" "$WORK/ffplain.mp4" ;;
    fffilters) timed ffmpeg -nostdin -y -i "$SRC" -vf "$FILTERS" "${FF[@]}" "$WORK/fffilters.mp4" ;;
    ffbgr) timed ffmpeg -nostdin -y -i "$SRC" -vf format=bgr24,format=yuv420p "${FF[@]}" "$WORK/ffbgr.mp4" ;;
  esac
}

declare -A wall
kinds=(plain effects ffplain fffilters convert ffbgr)
ours_over=() ff_over=()
echo "cores: $(nproc), rounds: $RUNS, load before: $(load)"
for ((i = 0; i < RUNS; i++)); do
  declare -A round=()
  for ((k = 0; k < ${#kinds[@]}; k++)); do
    kind=${kinds[$(((i + k) % ${#kinds[@]}))]}
    round[$kind]=$(run "$kind" | cut -d' ' -f1)
    wall[$kind]+="${round[$kind]} "
  done
  ours_over+=("$(ratio "${round[effects]}" "${round[plain]}")")
  ff_over+=("$(ratio "${round[fffilters]}" "${round[ffplain]}")")
done
med() { tr ' ' '\n' <<<"${wall[$1]}" | grep . | median; }
printf 'tavrin  plain %6.3f s  every effect %6.3f s  overhead %s (medians), %s (median of rounds)\n' \
  "$(med plain)" "$(med effects)" "$(ratio "$(med effects)" "$(med plain)")" \
  "$(printf '%s\n' "${ours_over[@]}" | median)"
printf 'ffmpeg  plain %6.3f s  eq+drawtext  %6.3f s  overhead %s (medians), %s (median of rounds)\n' \
  "$(med ffplain)" "$(med fffilters)" "$(ratio "$(med fffilters)" "$(med ffplain)")" \
  "$(printf '%s\n' "${ff_over[@]}" | median)"
printf 'tavrin  hook with nothing drawn %6.3f s  overhead %s (medians)\n' \
  "$(med convert)" "$(ratio "$(med convert)" "$(med plain)")"
printf 'ffmpeg  through bgr24 and back   %6.3f s  overhead %s (medians)\n' \
  "$(med ffbgr)" "$(ratio "$(med ffbgr)" "$(med ffplain)")"
echo "load after: $(load)"
