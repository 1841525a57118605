#!/bin/bash
# compare-system-outputs.sh passes two runs whose reconstructions and map are the same (the
# map's names and the worlds' texture references told apart only by the time of their run),
# and names the file of every other difference: one byte, a file one side lacks, a world
# that differs beside its time.
set -u
SCRIPT="$(cd "$(dirname "$0")/../.." && pwd)/scripts/compare-system-outputs.sh"
WORK=$(mktemp -d /tmp/compare-outputs-XXXXXX)
FAILED=0
check() { if ! eval "$2"; then echo "FAILED: $1 ($2)"; FAILED=1; fi; }
compare() { "$SCRIPT" "$WORK/a" "$WORK/b" > "$WORK/stdout" 2>&1; echo $?; }

# OUT TIME: an output folder of a run at that time.
make_output() {
  local out=$1 time=$2 part
  for part in reconstruction0 reconstruction1 subpixel/reconstruction0 subpixel/reconstruction1; do
    mkdir -p "$out/$part"
    printf '# Created by IJMNXYZ data\n1 2 3 4 5 6 7\n' > "$out/$part/TrajectData00L.ijmnxyz"
    printf 'v 1 2 3\n' > "$out/$part/factorization00.obj"
  done
  mkdir -p "$out/map/VRML" "$out/run"
  printf '# Created by PointPairer\n' > "$out/map/map.findpoint"
  printf 'Shape { url "3DMap_%s_01.jpg" }\n' "$time" > "$out/map/VRML/3DMap_${time}_01.wrl"
  printf 'JPEG' > "$out/map/VRML/3DMap_${time}_01.jpg"
  echo "a log of $time" > "$out/run/stdout.log"
}
reset_outputs() {
  rm -rf "$WORK/a" "$WORK/b"
  make_output "$WORK/a" 20270101_035032
  make_output "$WORK/b" 20270101_041507
}

reset_outputs
check "the same outputs of two times pass" '[ "$(compare)" = 0 ]'
check "the pass says so" 'grep -q "are the same" "$WORK/stdout"'

reset_outputs
printf '# Created by IJMNXYZ data\n1 2 3 4 5 6 8\n' > "$WORK/b/subpixel/reconstruction1/TrajectData00L.ijmnxyz"
check "one byte of a trajectory fails" '[ "$(compare)" = 1 ]'
check "the trajectory is named" 'grep -qx "compare-system-outputs: subpixel/reconstruction1/TrajectData00L.ijmnxyz differs between $WORK/a and $WORK/b" "$WORK/stdout"'
check "only that file is named" '[ "$(wc -l < "$WORK/stdout")" = 1 ]'

reset_outputs
rm "$WORK/a/reconstruction0/factorization00.obj"
check "a file one side lacks fails" '[ "$(compare)" = 1 ]'
check "the lacking file is named" 'grep -qx "compare-system-outputs: reconstruction0/factorization00.obj is only in $WORK/b" "$WORK/stdout"'

reset_outputs
printf 'Shape { url "3DMap_20270101_041507_02.jpg" }\n' > "$WORK/b/map/VRML/3DMap_20270101_041507_01.wrl"
check "a world that differs beside its time fails" '[ "$(compare)" = 1 ]'
check "the world is named by its section" 'grep -qx "compare-system-outputs: map/VRML/3DMap_TIME_01.wrl differs between $WORK/a and $WORK/b" "$WORK/stdout"'

reset_outputs
rm -r "$WORK/b/subpixel"
check "a run without a part fails" '[ "$(compare)" = 1 ]'
check "the part is named" 'grep -qx "compare-system-outputs: $WORK/b has no subpixel/reconstruction0" "$WORK/stdout"'

rm -rf "$WORK"
exit $FAILED
