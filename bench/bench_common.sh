# Shared by the benchmark scripts (sourced): timing, medians, the source clip.

command -v ffmpeg >/dev/null || { echo "ffmpeg not found (apt-get install ffmpeg)" >&2; exit 2; }

# "WALL CPU" seconds of one command (CPU = user + system of it and its children).
timed() {
  local TIMEFORMAT='%R %U %S' line
  line=$({ time "$@" >/dev/null 2>"$WORK/last.err"; } 2>&1) || {
    echo "failed: $*" >&2
    cat "$WORK/last.err" >&2
    exit 1
  }
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$line"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

load() { cut -d' ' -f1-3 /proc/loadavg; }
