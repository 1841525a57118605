#!/bin/sh
# Installs what is missing, builds everything and runs every test.
#
#   scripts/test.sh                     the build in build/ and every test
#   scripts/test.sh --sanitize          a build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                       in build-asan/ and every test under them
#   scripts/test.sh --sanitize=thread   a ThreadSanitizer build in build-tsan/ and the tests of
#                                       the runtime, the matcher and the component processes
#   ... --skip REGEX                    leaves out the tests whose names match (ctest -E)
#
# Under a sanitizer every process writes its findings to <build>/sanitizer-reports/; the run
# fails when any test fails or any report is there. scripts/sanitizers/ holds the
# suppressions (third-party code only, each with its reason).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)

SANITIZE=""
SKIP=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sanitize) SANITIZE=address ;;
    --sanitize=address | --sanitize=thread) SANITIZE=${1#--sanitize=} ;;
    --skip) [ $# -ge 2 ] || { echo "test.sh: --skip needs a pattern" >&2; exit 2; }; SKIP=$2; shift ;;
    *) echo "usage: scripts/test.sh [--sanitize[=address|thread]] [--skip REGEX]" >&2; exit 2 ;;
  esac
  shift
done

"$ROOT/scripts/install-deps.sh"
JOBS=$(nproc)

if [ -z "$SANITIZE" ]; then
  BUILD="${BUILD_DIR:-$ROOT/build}"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON
  cmake --build "$BUILD" -j"$JOBS"
  cd "$BUILD"
  exec ctest --output-on-failure -j"$JOBS" ${SKIP:+-E "$SKIP"}
fi

SUPPRESSIONS="$ROOT/scripts/sanitizers"
# Built with clang, whose sanitizers write every finding to the report files (those of g++
# print UndefinedBehaviorSanitizer's on standard error only, where a program's findings can
# go unseen). -O1 keeps the sanitized tests fast and builds in half the time of -O2; the
# benchmarks are left out (they measure, they test nothing).
configure_sanitized() {
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DPROJECT_SANITIZE="$1"
}
if [ "$SANITIZE" = address ]; then
  BUILD="${BUILD_DIR:-$ROOT/build-asan}"
  configure_sanitized address,undefined
  cmake --build "$BUILD" -j"$JOBS"
  TESTS="."
else
  BUILD="${BUILD_DIR:-$ROOT/build-tsan}"
  configure_sanitized thread
  # The threads meet in the runtime, the matcher and the programs: their tests only (the
  # programs are built as dependencies of their process tests).
  TARGETS=$(cmake --build "$BUILD" --target help | sed -n 's/^\.\.\. //p' |
            grep -E '^(rtm_test|runtime_process_test|CDP_test|WorkerPool_test|pairmatcher_parts_test|.*_process_test|.*_program_test)$')
  # shellcheck disable=SC2086
  cmake --build "$BUILD" -j"$JOBS" --target $TARGETS
  TESTS='^(Manager|Properties|DataPortTest|LifecycleTest|RuntimeProcessTest|CDPTest|CDPLayoutTest|WorkerPoolTest|MatcherCore|MatchResult)\.|Process|SurfaceDisplayOnScreen\.|SurfaceDisplayProgram\.'
fi

REPORTS="$BUILD/sanitizer-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
if [ "$SANITIZE" = address ]; then
  # %b: options of one program only (scripts/sanitizers/asan-<program>.options).
  export ASAN_OPTIONS="log_path=$REPORTS/asan:detect_leaks=1:include_if_exists=$SUPPRESSIONS/asan-%b.options"
  export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="log_path=$REPORTS/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp:print_suppressions=0"
else
  export TSAN_OPTIONS="log_path=$REPORTS/tsan:second_deadlock_stack=1:suppressions=$SUPPRESSIONS/tsan.supp:print_suppressions=0"
fi

cd "$BUILD"
status=0
ctest --output-on-failure -j"$JOBS" -R "$TESTS" ${SKIP:+-E "$SKIP"} || status=1
for report in "$REPORTS"/*; do
  [ -e "$report" ] || continue
  echo "---- sanitizer report $(basename "$report")"
  cat "$report"
  status=1
done
[ "$status" -eq 0 ] && echo "test.sh: no sanitizer findings"
exit "$status"
