#!/bin/sh
# Compares what two runs of scripts/run-system.sh made of the same scene, for example on the
# bundled runtime and on the real middleware: both reconstructions (trajectories, mesh,
# surface and its image, with whole-pixel and with sub-pixel matches) and the map
# (corresponding points, coefficients, the VRML worlds and their textures) must be the same
# byte for byte. The map's files are named by the time of their run: they are paired by
# their section number, and a world's reference to its texture is compared without the time.
#
#   scripts/compare-system-outputs.sh OUT_A OUT_B
#
# Prints one line for every file that differs or that one side lacks, and exits 1 then.
set -eu
[ $# -eq 2 ] || { echo "usage: scripts/compare-system-outputs.sh OUT_A OUT_B" >&2; exit 2; }
A=$1
B=$2
PARTS="reconstruction0 reconstruction1 subpixel/reconstruction0 subpixel/reconstruction1 map"

# The files of the parts, one a line, relative to the output folder, the time of the map's
# names replaced by TIME.
listing() {
  for part in $PARTS; do
    [ -d "$1/$part" ] || { echo "compare-system-outputs: $1 has no $part" >&2; return 1; }
  done
  (cd "$1" && find $PARTS -type f | sed 's/3DMap_[0-9]\{8\}_[0-9]\{6\}_/3DMap_TIME_/' | sort)
}
# The file of a listed name in an output folder.
file_of() {
  case "$2" in
    *3DMap_TIME_*) set -- "$1" "$(echo "$2" | sed 's/3DMap_TIME_/3DMap_*_/')"
                   # shellcheck disable=SC2086
                   ls -d "$1"/$2 2>/dev/null | head -1 ;;
    *) echo "$1/$2" ;;
  esac
}
without_time() { sed 's/3DMap_[0-9]\{8\}_[0-9]\{6\}_/3DMap_TIME_/g' "$1" | cksum; }
# same NAME FILE_A FILE_B
same() {
  case "$1" in
    *.wrl) [ "$(without_time "$2")" = "$(without_time "$3")" ] ;;
    *) cmp -s "$2" "$3" ;;
  esac
}

list_a=$(listing "$A") || exit 1
list_b=$(listing "$B") || exit 1
status=0
for name in $(printf '%s\n%s\n' "$list_a" "$list_b" | sort -u); do
  file_a=$(file_of "$A" "$name")
  file_b=$(file_of "$B" "$name")
  if [ ! -f "$file_a" ] || [ ! -f "$file_b" ]; then
    echo "compare-system-outputs: $name is only in $([ -f "$file_a" ] && echo "$A" || echo "$B")"
    status=1
  elif ! same "$name" "$file_a" "$file_b"; then
    echo "compare-system-outputs: $name differs between $A and $B"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "compare-system-outputs: the reconstructions and the map of $A and $B are the same"
exit "$status"
