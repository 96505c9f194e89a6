#!/usr/bin/env bash
# The layering check on a small tree with known breaches (a Qt Widgets header and a Qt Widgets
# link in a UI-free folder, an include from a higher layer) among allowed includes: it must fail
# and name exactly those lines.
#   check-layers-fixture.sh CHECK_LAYERS FIXTURE_ROOT EXPECTED_OUTPUT
set -uo pipefail
check=$1 fixture=$2 expected=$3
output=$("$check" "$fixture" 2>/dev/null)
status=$?
echo "$output"
if [ "$status" -eq 0 ]; then
  echo "check-layers passed a tree that breaks the layering" >&2
  exit 1
fi
diff -u "$expected" <(echo "$output")
