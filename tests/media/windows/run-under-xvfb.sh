#!/bin/sh
# Runs a test program on a virtual X display when xvfb-run is installed; otherwise without a
# display, where the test skips itself.
if command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
fi
unset DISPLAY
exec "$@"
