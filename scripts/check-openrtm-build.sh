#!/bin/sh
# Builds the programs on the real middleware, an installed OpenRTM-aist 1.1.2, and runs the
# tests of that build: the components, the operator tools and the whole system on it.
#
#   scripts/check-openrtm-build.sh [--kit ARCHIVE] [--skip REGEX] [WORK_DIR]
#
# ARCHIVE is a relocatable OpenRTM-aist 1.1.2 for this machine (default: the kit beside the
# project, ../shared/openrtm-kit/openrtm-aist-1.1.2-debian12-x86_64.tar.xz, or $OPENRTM_KIT).
# It is unpacked into WORK_DIR (default build-openrtm-check/), found once through rtm-config
# and once through its pkg-config module, and the whole build and its tests run on it; the
# bundled runtime's own tests are not built. --skip leaves out the tests whose names match.
# Without the archive the check says so and ends with 77 (skipped).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIT_ARCHIVE=${OPENRTM_KIT:-$ROOT/../shared/openrtm-kit/openrtm-aist-1.1.2-debian12-x86_64.tar.xz}
SKIP=""
WORK_ARG=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kit) [ $# -ge 2 ] || { echo "check-openrtm-build: --kit needs an archive" >&2; exit 2; }; KIT_ARCHIVE=$2; shift ;;
    --skip) [ $# -ge 2 ] || { echo "check-openrtm-build: --skip needs a pattern" >&2; exit 2; }; SKIP=$2; shift ;;
    -*) echo "usage: scripts/check-openrtm-build.sh [--kit ARCHIVE] [--skip REGEX] [WORK_DIR]" >&2; exit 2 ;;
    *) WORK_ARG=$1 ;;
  esac
  shift
done
if [ ! -f "$KIT_ARCHIVE" ]; then
  echo "check-openrtm-build: no OpenRTM-aist archive at $KIT_ARCHIVE: skipped" >&2
  exit 77
fi
WORK=$(mkdir -p "${WORK_ARG:-$ROOT/build-openrtm-check}" && cd "${WORK_ARG:-$ROOT/build-openrtm-check}" && pwd)
JOBS=${JOBS:-$(nproc)}

# Unpacked afresh when the archive is another than the one unpacked last.
KIT="$WORK/openrtm-aist-1.1.2"
stamp=$(sha256sum "$KIT_ARCHIVE" | cut -d' ' -f1)
if [ ! -f "$KIT/.unpacked-from" ] || [ "$(cat "$KIT/.unpacked-from")" != "$stamp" ]; then
  rm -rf "$KIT"
  tar -xJf "$KIT_ARCHIVE" -C "$WORK"
  [ -x "$KIT/bin/rtm-config" ] || { echo "check-openrtm-build: $KIT_ARCHIVE holds no openrtm-aist-1.1.2/bin/rtm-config" >&2; exit 1; }
  echo "$stamp" > "$KIT/.unpacked-from"
fi

# Found through rtm-config alone: configuring is enough to see the flags taken.
PKG_CONFIG_PATH= PATH="$KIT/bin:$PATH" \
  cmake -S "$ROOT" -B "$WORK/with-rtm-config" -DRTM_RUNTIME=openrtm -DPROJECT_PARTS=none \
  | grep "OpenRTM-aist 1.1.2 from $KIT/bin/rtm-config"

# Found through the pkg-config module: the whole build and its tests.
BUILD="$WORK/with-pkg-config"
PKG_CONFIG_PATH="$KIT/lib/pkgconfig" \
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DRTM_RUNTIME=openrtm \
  -DWARNINGS_AS_ERRORS=ON | grep "OpenRTM-aist 1.1.2 from pkg-config module openrtm-aist"
cmake --build "$BUILD" -j"$JOBS"
for program in pairmatcher pairmatcher2 shaperecovery surfacebuilder surfacedisplay capturedirector imagesource \
               pointpairer warpfitter gridexporter rtctl; do
  test -x "$BUILD/bin/$program"
done
# The programs run on the installation's libraries, found without LD_LIBRARY_PATH.
ldd "$BUILD/bin/pairmatcher" | grep -q "$KIT/lib/libRTC" ||
  { echo "check-openrtm-build: pairmatcher does not load the middleware of $KIT" >&2; exit 1; }
if test -e "$BUILD/bin/rtm_test"; then
  echo "check-openrtm-build: the bundled runtime's own tests were built against the installation" >&2
  exit 1
fi
cd "$BUILD" && exec ctest -j"$((JOBS * 2))" --output-on-failure ${SKIP:+-E "$SKIP"}
