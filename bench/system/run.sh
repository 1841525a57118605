#!/bin/sh
# Times the whole system on a generated scene: each step of the live chain from injection to
# the shape files, the viewer and the map chain end to end, and the work each program reports.
#   bench/system/run.sh [BUILD_DIR] [--step DEGREES]
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD="${1:-$ROOT/build}"
[ $# -gt 0 ] && shift
OUT=$(mktemp -d /tmp/system-bench-XXXXXX)
"$ROOT/scripts/run-system.sh" --bin "$BUILD/bin" --out "$OUT" "$@" | sed -n '/^Time of each step:/,$p'
echo "(outputs in $OUT)"
