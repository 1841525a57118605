#!/bin/sh
# The system's main job on a fresh machine: installs what is missing, builds, generates a
# scene, and runs the live chain and the map chain on it (scripts/run-system.sh). Outputs go
# to demo-output/ (or the directory given with --out). With --serve the system keeps running
# afterwards beside the web system editor, whose URL it prints, until Ctrl-C. With --live it
# runs the live system on a moving scene instead, the viewer following it, and prints its
# rate and latency (scripts/run-system.sh --live).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > "$ROOT/build-configure.log" ||
  { cat "$ROOT/build-configure.log"; exit 1; }
cmake --build "$BUILD" -j"$(nproc)"
exec "$ROOT/scripts/run-system.sh" --bin "$BUILD/bin" "$@"
