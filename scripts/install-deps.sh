#!/bin/sh
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: when everything is present it only checks and returns.
set -eu

PACKAGES="
  build-essential cmake pkg-config
  omniidl libomniorb4-dev libcos4-dev omniorb-nameserver
  libopencv-dev libeigen3-dev libboost-dev
  freeglut3-dev libglu1-mesa-dev
  xvfb xauth iproute2
  libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good libgstreamer1.0-dev
  assimp-utils libcoin-dev xdotool x11-apps imagemagick
  libcpp-httplib-dev libbrotli-dev zlib1g-dev nlohmann-json3-dev
  chromium chromium-driver python3-selenium python3-pil python3-yaml
  clang libclang-rt-dev llvm lld
"

ROOT=$(cd "$(dirname "$0")/.." && pwd)

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# apt_locked_wait COMMAND...: runs an apt command; while another apt or dpkg holds its lock
# (an upgrade running in the background), tries again every few seconds, for at most
# APT_LOCK_WAIT seconds (default 600) in all, and says so once.
APT_LOCK_WAIT=${APT_LOCK_WAIT:-600}
apt_locked_wait() {
  errors=$(mktemp)
  waited=0
  while ! "$@" 2> "$errors"; do
    if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge "$APT_LOCK_WAIT" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
    if [ "$waited" -eq 0 ]; then
      echo "install-deps: another apt holds the lock; waiting for it, at most $APT_LOCK_WAIT s"
    fi
    sleep 5
    waited=$((waited + 5))
  done
  cat "$errors" >&2
  rm -f "$errors"
}

if [ -n "$missing" ]; then
  echo "install-deps: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt_locked_wait $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  apt_locked_wait $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The one PCL header the project uses needs only Eigen; libpcl-dev itself pulls about
# 1.4 GiB of dependencies. Use the system's headers when present, else unpack the header
# part of Debian's package file into a local include directory, with its licence beside it.
PCL_HEADER=pcl/common/transformation_from_correspondences.h
if ! ls /usr/include/pcl-*/"$PCL_HEADER" >/dev/null 2>&1; then
  LOCAL="$ROOT/third_party/pcl"
  if ! ls "$LOCAL"/usr/include/pcl-*/"$PCL_HEADER" >/dev/null 2>&1 || [ ! -f "$LOCAL/copyright" ]; then
    echo "install-deps: unpacking PCL headers into $LOCAL"
    tmp=$(mktemp -d)
    (cd "$tmp" && apt-get download -qq libpcl-dev)
    mkdir -p "$LOCAL"
    dpkg-deb -x "$tmp"/libpcl-dev_*.deb "$tmp/x"
    mkdir -p "$LOCAL/usr"
    cp -r "$tmp/x/usr/include" "$LOCAL/usr/"
    cp "$tmp/x/usr/share/doc/libpcl-dev/copyright" "$LOCAL/copyright"  # the headers' licence
    rm -rf "$tmp"
  fi
fi
