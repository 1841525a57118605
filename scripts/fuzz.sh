#!/bin/sh
# Fuzzes the targets of fuzz/ (clang's libFuzzer, with AddressSanitizer and
# UndefinedBehaviorSanitizer), or runs their seeds once.
#
#   scripts/fuzz.sh [SECONDS]   fuzz every target for SECONDS (default 60) in build-fuzz/, built
#                               with the fuzzer's instrumentation, starting from its seeds in
#                               fuzz/corpus/<target>/; inputs that reach new code are kept in
#                               build-fuzz/corpus/<target>/, failing inputs in
#                               build-fuzz/findings/<target>/ (the run then fails)
#   scripts/fuzz.sh --replay    run every seed once, in the AddressSanitizer tree of
#                               scripts/test.sh --sanitize (build-asan/), which runs them too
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
. "$ROOT/scripts/sanitizers/common.sh"

if [ "$REPLAY" = yes ]; then
  BUILD="${BUILD_DIR:-$ROOT/build-asan}"
  configure_clang "$BUILD" -O0 -DPROJECT_SANITIZE=address,undefined
  cmake --build "$BUILD" -j"$(nproc)" --target fuzz_targets
  export_sanitizer_options "$BUILD/sanitizer-reports" address
  cd "$BUILD"
  status=0
  ctest --output-on-failure -j"$(nproc)" -R '^Fuzz\.' || status=1
  print_sanitizer_reports "$BUILD/sanitizer-reports" || status=1
  exit "$status"
fi

BUILD="${FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
configure_clang "$BUILD" -O1 -DPROJECT_FUZZ=ON
cmake --build "$BUILD" -j"$(nproc)" --target fuzz_targets
# On standard error, where libFuzzer shows its findings, and ending the run like them.
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp"
export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp"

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
