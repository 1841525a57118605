#!/bin/sh
# Builds the programs the way -DRTM_RUNTIME=openrtm does, against a stand-in for an
# installed OpenRTM-aist 1.1.2 made from the bundled runtime: its headers and libraries
# laid out as an installation, described by an openrtm-aist.pc (with a bare directory
# among the link flags, as real installations can have) and by an rtm-config script.
# Then it runs the tests of that build. This checks the build's side of an installed
# middleware (finding it, its flags, the IDL, which targets build); the middleware itself
# cannot be installed here.
#   scripts/check-openrtm-build.sh [WORK_DIR]     (default: build-openrtm-check)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mkdir -p "${1:-$ROOT/build-openrtm-check}" && cd "${1:-$ROOT/build-openrtm-check}" && pwd)
BUNDLED="$WORK/bundled"
PREFIX="$WORK/openrtm"
JOBS=${JOBS:-8}

# The bundled runtime, built on its own.
cmake -S "$ROOT" -B "$BUNDLED" -DCMAKE_BUILD_TYPE=Release -DPROJECT_PARTS=none >/dev/null
cmake --build "$BUNDLED" -j"$JOBS" --target rtm rtm_idl

# Laid out as an installation: headers, generated stubs beside the middleware's own, and
# the libraries.
rm -rf "$PREFIX"
INCLUDE="$PREFIX/include/openrtm-1.1"
mkdir -p "$INCLUDE/rtm/idl" "$PREFIX/lib/pkgconfig" "$PREFIX/bin" "$PREFIX/share/openrtm-1.1/idl"
cp -r "$ROOT/rtm/include/rtm" "$ROOT/rtm/include/coil" "$INCLUDE/"
cp "$BUNDLED"/rtm/*.hh "$INCLUDE/rtm/idl/"
cp "$ROOT"/rtm/idl/*.idl "$PREFIX/share/openrtm-1.1/idl/"
cp "$BUNDLED/rtm/librtm.a" "$PREFIX/lib/libRTC.a"
cp "$BUNDLED/rtm/librtm_idl.a" "$PREFIX/lib/libRTCSkel.a"

CFLAGS="-I$INCLUDE -I$INCLUDE/rtm/idl"
LIBS="-L$PREFIX/lib -lRTC -lRTCSkel /usr/lib/x86_64-linux-gnu -lomniORB4 -lomnithread -lomniDynamic4 -pthread"
IDLFLAGS="-bcxx -Wba -nf -I$PREFIX/share/openrtm-1.1/idl"
cat > "$PREFIX/lib/pkgconfig/openrtm-aist.pc" <<PC
prefix=$PREFIX
rtm_idlc=omniidl
rtm_idlflags=$IDLFLAGS
Name: openrtm-aist
Description: stand-in for OpenRTM-aist made from the bundled runtime
Version: 1.1.2
Cflags: $CFLAGS
Libs: $LIBS
PC
cat > "$PREFIX/bin/rtm-config" <<CONFIG
#!/bin/sh
case "\$1" in
  --version) echo 1.1.2 ;;
  --cflags) echo "$CFLAGS" ;;
  --libs) echo "$LIBS" ;;
  --idlflags) echo "$IDLFLAGS" ;;
  --idlc) echo omniidl ;;
  *) exit 1 ;;
esac
CONFIG
chmod +x "$PREFIX/bin/rtm-config"

# Found through rtm-config alone: configuring is enough to see the flags taken.
PKG_CONFIG_PATH= PATH="$PREFIX/bin:$PATH" \
  cmake -S "$ROOT" -B "$WORK/with-rtm-config" -DRTM_RUNTIME=openrtm -DPROJECT_PARTS=none \
  | grep "OpenRTM-aist 1.1.2 from $PREFIX/bin/rtm-config"

# Found through the pkg-config module: the whole build and its tests.
PKG_CONFIG_PATH="$PREFIX/lib/pkgconfig" \
  cmake -S "$ROOT" -B "$WORK/with-pkg-config" -DCMAKE_BUILD_TYPE=Release -DRTM_RUNTIME=openrtm \
  -DWARNINGS_AS_ERRORS=ON | grep "OpenRTM-aist 1.1.2 from pkg-config module openrtm-aist"
cmake --build "$WORK/with-pkg-config" -j"$JOBS"
for program in pairmatcher pairmatcher2 shaperecovery surfacebuilder surfacedisplay capturedirector imagesource \
               pointpairer warpfitter gridexporter rtctl; do
  test -x "$WORK/with-pkg-config/bin/$program"
done
if test -e "$WORK/with-pkg-config/bin/rtm_test"; then
  echo "the bundled runtime's own tests were built against the installation" >&2
  exit 1
fi
cd "$WORK/with-pkg-config" && ctest -j"$JOBS" --output-on-failure
