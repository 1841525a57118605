#!/usr/bin/env bash
# The sub-pixel refinement's shapes beside those of DIS flow on the full-size images, side by
# side in one run: scenegen renders each texture at each angle (three views, 640 x 480),
# refinement_accuracy matches both pairs both ways, factorizes and scores; then the Aloe pair
# of the OpenCV examples against its disparity, when installed (package opencv-doc).
#
#   bench/pairmatcher/refinement_accuracy.sh [BUILD_DIR]     (default build)
set -euo pipefail
BUILD=${1:-build}
EXAMPLES=/usr/share/doc/opencv-doc/examples/data
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# name and scenegen options of each texture: three procedural ones, two photographs
textures=("procedural-1|--seed 1" "procedural-2|--seed 2" "procedural-3|--seed 3")
for photo in baboon fruits; do
  [ -f "$EXAMPLES/$photo.jpg" ] && textures+=("$photo|--seed 1 --texture $EXAMPLES/$photo.jpg")
done

echo "shape error, RMS in % of the depth range (whole pixels / refined / DIS medium on 640 x 480)"
printf '%-14s %6s %8s %8s %8s\n' texture angle whole refined dis
for entry in "${textures[@]}"; do
  name=${entry%%|*}
  options=${entry#*|}
  for step in 3 5 7 10 15; do
    dir="$WORK/$name-$step"
    # shellcheck disable=SC2086
    "$BUILD/bin/scenegen" --out "$dir" --step "$step" $options >/dev/null
    line=$("$BUILD/bin/refinement_accuracy" scene "$dir" 2>/dev/null | grep '^shape_rms_percent')
    read -r _ _ whole _ refined _ dis <<<"$line"
    printf '%-14s %5s° %8s %8s %8s\n' "$name" "±$step" "$whole" "$refined" "$dis"
  done
done

if [ -f "$EXAMPLES/aloeL.jpg" ]; then
  echo
  echo "Aloe (1282 x 1110), end-point error on the 120 x 90 grid"
  "$BUILD/bin/refinement_accuracy" stereo "$EXAMPLES/aloeL.jpg" "$EXAMPLES/aloeR.jpg" \
    "$EXAMPLES/aloeGT.png" 2>/dev/null | grep 'mean_epe'
fi
