#!/bin/sh
# The live chain at camera rate: the live profile (systems/ThreeViewShapesLive.xml) on a
# generated moving three-view scene that imagesource plays as three cameras, measured after a
# warm-up.
# Prints the sustained rate ("N sets/s"), the latency from capture to SurfaceBuilder's shape
# (median and p95), the dropped sets and the peak and resident memory of every program.
#   bench/system/live.sh [BUILD_DIR] [--seconds S] [--warmup S] [--rate HZ]
# (defaults: 30 s measured after 5 s, sets at 30 a second; --seconds 600 shows whether the
# memory stays flat.)
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD="${1:-$ROOT/build}"
[ $# -gt 0 ] && shift
OUT=$(mktemp -d /tmp/live-bench-XXXXXX)
"$ROOT/scripts/run-system.sh" --live --bin "$BUILD/bin" --out "$OUT" "$@" | sed -n '/^Live, /,/^$/p'
echo "(outputs in $OUT)"
