#!/usr/bin/env bash
# Sets everything up (Debian packages, configure, build in build/) and starts the application.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh build
exec build/app/tavrin-video-converter "$@"
