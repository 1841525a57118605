#!/bin/sh
# Builds the programs on the real middleware, an installed OpenRTM-aist (1.1.2, the target,
# by default), and runs the tests of that build: the components, the operator tools and the
# whole system on it.
#
#   scripts/check-openrtm-build.sh [--version VERSION | --kit ARCHIVE] [--skip REGEX] [WORK_DIR]
#
# ARCHIVE is a relocatable OpenRTM-aist for this machine (default: the kit beside the
# project, ../shared/openrtm-kit/openrtm-aist-VERSION-debian12-x86_64.tar.xz, VERSION 1.1.2,
# or $OPENRTM_KIT); --version 1.2.2 or 2.0.2 takes that version's archive of the kit. It is
# unpacked into WORK_DIR (default build-openrtm-check/, build-openrtm-check-VERSION/ for a
# version other than 1.1.2), found once through rtm-config (rtm2-config) and once through
# its pkg-config module (openrtm-aist, openrtm2), and the whole build and its tests run on
# it; the bundled runtime's own tests are not built. --skip leaves out the tests whose names
# match. Without the archive the check says so and ends with 77 (skipped).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
KIT_ARCHIVE=${OPENRTM_KIT:-}
SKIP=""
WORK_ARG=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kit) [ $# -ge 2 ] || { echo "check-openrtm-build: --kit needs an archive" >&2; exit 2; }; KIT_ARCHIVE=$2; shift ;;
    --version) [ $# -ge 2 ] || { echo "check-openrtm-build: --version needs a version" >&2; exit 2; }
      KIT_ARCHIVE=$ROOT/../shared/openrtm-kit/openrtm-aist-$2-debian12-x86_64.tar.xz; shift ;;
    --skip) [ $# -ge 2 ] || { echo "check-openrtm-build: --skip needs a pattern" >&2; exit 2; }; SKIP=$2; shift ;;
    -*) echo "usage: scripts/check-openrtm-build.sh [--version VERSION | --kit ARCHIVE] [--skip REGEX] [WORK_DIR]" >&2; exit 2 ;;
    *) WORK_ARG=$1 ;;
  esac
  shift
done
KIT_ARCHIVE=${KIT_ARCHIVE:-$ROOT/../shared/openrtm-kit/openrtm-aist-1.1.2-debian12-x86_64.tar.xz}
if [ ! -f "$KIT_ARCHIVE" ]; then
  echo "check-openrtm-build: no OpenRTM-aist archive at $KIT_ARCHIVE: skipped" >&2
  exit 77
fi
# The archive's one top folder, openrtm-aist-VERSION, names the version.
TOP=$(tar -tJf "$KIT_ARCHIVE" | head -n 1 | cut -d/ -f1)
VERSION=${TOP#openrtm-aist-}
case "$VERSION" in
  1.1.2) DEFAULT_WORK=$ROOT/build-openrtm-check ;;
  *) DEFAULT_WORK=$ROOT/build-openrtm-check-$VERSION ;;
esac
case "$VERSION" in
  2.*) CONFIG_TOOL=rtm2-config MODULE=openrtm2 ;;
  *) CONFIG_TOOL=rtm-config MODULE=openrtm-aist ;;
esac
WORK=$(mkdir -p "${WORK_ARG:-$DEFAULT_WORK}" && cd "${WORK_ARG:-$DEFAULT_WORK}" && pwd)
JOBS=${JOBS:-$(nproc)}

# Unpacked afresh when the archive is another than the one unpacked last.
KIT="$WORK/$TOP"
stamp=$(sha256sum "$KIT_ARCHIVE" | cut -d' ' -f1)
if [ ! -f "$KIT/.unpacked-from" ] || [ "$(cat "$KIT/.unpacked-from")" != "$stamp" ]; then
  rm -rf "$KIT"
  tar -xJf "$KIT_ARCHIVE" -C "$WORK"
  [ -x "$KIT/bin/$CONFIG_TOOL" ] || { echo "check-openrtm-build: $KIT_ARCHIVE holds no $TOP/bin/$CONFIG_TOOL" >&2; exit 1; }
  echo "$stamp" > "$KIT/.unpacked-from"
fi

# Found through rtm-config alone: configuring is enough to see the flags taken.
PKG_CONFIG_PATH= PATH="$KIT/bin:$PATH" \
  cmake -S "$ROOT" -B "$WORK/with-rtm-config" -DRTM_RUNTIME=openrtm -DPROJECT_PARTS=none \
  | grep "OpenRTM-aist $VERSION from $KIT/bin/$CONFIG_TOOL"

# Found through the pkg-config module: the whole build and its tests.
BUILD="$WORK/with-pkg-config"
PKG_CONFIG_PATH="$KIT/lib/pkgconfig" \
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DRTM_RUNTIME=openrtm \
  -DWARNINGS_AS_ERRORS=ON | grep "OpenRTM-aist $VERSION from pkg-config module $MODULE"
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
