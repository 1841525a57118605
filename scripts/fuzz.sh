#!/bin/sh
# Builds the fuzz targets of fuzz/ (clang's libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and fuzzes each in turn.
#
#   scripts/fuzz.sh [SECONDS]   fuzz every target for SECONDS (default 60), starting from its
#                               seeds in fuzz/corpus/<target>/; inputs that reach new code are
#                               kept in build-fuzz/corpus/<target>/, failing inputs in
#                               build-fuzz/findings/<target>/ (the run then fails)
#   scripts/fuzz.sh --replay    run every seed once (the regression run of CI)
#
# A failing input becomes a seed (fuzz/corpus/<target>/) once its fault is mended.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)

SECONDS_EACH=60
REPLAY=no
case "${1:-}" in
  "") ;;
  --replay) REPLAY=yes ;;
  *[!0-9]* | 0) echo "usage: scripts/fuzz.sh [SECONDS | --replay]" >&2; exit 2 ;;
  *) SECONDS_EACH=$1 ;;
esac

"$ROOT/scripts/install-deps.sh"
BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPROJECT_FUZZ=ON
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_targets

if [ "$REPLAY" = yes ]; then
  cd "$BUILD"
  exec ctest --output-on-failure -j"$(nproc)" -R '^Fuzz\.'
fi

status=0
for corpus in "$ROOT"/fuzz/corpus/*/; do
  target=$(basename "$corpus")
  mkdir -p "$BUILD/corpus/$target" "$BUILD/findings/$target"
  echo "fuzz.sh: $target for ${SECONDS_EACH}s"
  # The readers print their lines on standard output: closed, so only findings show.
  "$BUILD/bin/$target" -max_total_time="$SECONDS_EACH" -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$target/" "$BUILD/corpus/$target" "$corpus" || status=1
done
for finding in "$BUILD"/findings/*/*; do
  [ -e "$finding" ] || continue
  echo "fuzz.sh: failing input $finding"
  status=1
done
exit "$status"
