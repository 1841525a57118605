#!/bin/sh
# Installs what is missing, builds everything and runs every test.
#
#   scripts/test.sh                     the build in build/ and every test
#   scripts/test.sh --sanitize          a build with AddressSanitizer and UndefinedBehaviorSanitizer
#                                       in build-asan/ and every test under them, the seeds of
#                                       the fuzz targets among them (not what a sanitizer would
#                                       only see twice: REPEATS below)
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
# Two tests per core: most of a process test's time goes in waiting for other processes.
TEST_JOBS=$((JOBS * 2))

if [ -z "$SANITIZE" ]; then
  BUILD="${BUILD_DIR:-$ROOT/build}"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS=ON
  cmake --build "$BUILD" -j"$JOBS"
  cd "$BUILD"
  exec ctest --output-on-failure -j"$TEST_JOBS" ${SKIP:+-E "$SKIP"}
fi

. "$ROOT/scripts/sanitizers/common.sh"
if [ "$SANITIZE" = address ]; then
  BUILD="${BUILD_DIR:-$ROOT/build-asan}"
  # The tree builds the fuzz targets too: their tests run every seed once.
  configure_clang "$BUILD" -O0 -DPROJECT_SANITIZE=address,undefined
  cmake --build "$BUILD" -j"$JOBS"
  TESTS="."
else
  BUILD="${BUILD_DIR:-$ROOT/build-tsan}"
  configure_clang "$BUILD" -O0 -DPROJECT_SANITIZE=thread
  # The threads meet in the runtime, the matcher, the image source's reader and the
  # programs: their tests only (the programs are built as dependencies of their process
  # tests).
  TARGETS=$(cmake --build "$BUILD" --target help | sed -n 's/^\.\.\. //p' |
            grep -E '^(rtm_test|runtime_process_test|CDP_test|WorkerPool_test|pairmatcher_parts_test|imagesource_test|.*_process_test|.*_program_test)$')
  # shellcheck disable=SC2086
  cmake --build "$BUILD" -j"$JOBS" --target $TARGETS
  TESTS='^(Manager|Properties|DataPortTest|LifecycleTest|RuntimeProcessTest|CDPTest|CDPLayoutTest|WorkerPoolTest|MatcherCore|MatchResult|SetMailbox|SetGrabberTest)\.|Process|SurfaceDisplayOnScreen\.|SurfaceDisplayProgram\.'
fi

# What a sanitizer would only see twice: the second matcher build is the first one's code
# under other names, and every program describes itself through the same common entry (one
# program's command line is enough; each program's own process tests start it anyway).
REPEATS='/pairmatcher2 |ProgramCommandLine\..*/(pairmatcher|shaperecovery|surfacebuilder|surfacedisplay|pointpairer|warpfitter|gridexporter|imagesource) '
SKIP=${SKIP:+$SKIP|}$REPEATS

REPORTS="$BUILD/sanitizer-reports"
export_sanitizer_options "$REPORTS" "$SANITIZE"
cd "$BUILD"
status=0
ctest --output-on-failure -j"$TEST_JOBS" -R "$TESTS" -E "$SKIP" || status=1
print_sanitizer_reports "$REPORTS" || status=1
[ "$status" -eq 0 ] && echo "test.sh: no sanitizer findings"
exit "$status"
