#!/bin/sh
# The system's main job on a fresh machine: installs what is missing, builds what it runs,
# generates a scene, and runs the live chain and the map chain on it (scripts/run-system.sh).
# Outputs go to demo-output/ (or the directory given with --out). With --serve the system keeps running
# afterwards beside the web system editor, whose URL it prints, until Ctrl-C.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
BUILD="${BUILD_DIR:-$ROOT/build}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release > "$ROOT/build-configure.log" ||
  { cat "$ROOT/build-configure.log"; exit 1; }
# Only what the run uses: the nine programs, the tools it calls, and the VRML reader of
# --check (the tests and benchmarks are built by a plain 'cmake --build').
TARGETS="capturedirector pairmatcher pairmatcher2 shaperecovery surfacebuilder surfacedisplay
         pointpairer warpfitter gridexporter rtctl rtweb scenegen score"
for arg in "$@"; do
  if [ "$arg" = --check ]; then TARGETS="$TARGETS vrml_world_check"; fi
done
# shellcheck disable=SC2086
cmake --build "$BUILD" -j"$(nproc)" --target $TARGETS
exec "$ROOT/scripts/run-system.sh" --bin "$BUILD/bin" "$@"
