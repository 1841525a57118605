#!/bin/bash
# Memory of CaptureDirector under a flood of image sets: its resident size before the
# flood, at its end, and after the director has been left idle for a while. The sets come
# from rtctl inject as fast as asked, into a director that creates from the camera with no
# matchers connected, so every set is read and dropped.
#   bench/system/flood.sh [BUILD_DIR] [--count N] [--rate HZ] [--senders K] [--idle SECONDS]
#                         [--cycle-rate HZ (the director's, 2 as shipped)] [--seconds S]
# Each sender runs rtctl inject again and again for S seconds, as an inject ends when the
# port answers that its buffer is full.
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD="$ROOT/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then BUILD=$1; shift; fi
COUNT=200 RATE=50 SENDERS=4 IDLE=20 CYCLE_RATE=2 DURATION=30
while [ $# -gt 0 ]; do
  case "$1" in
    --count) COUNT=$2; shift 2 ;; --rate) RATE=$2; shift 2 ;;
    --senders) SENDERS=$2; shift 2 ;; --idle) IDLE=$2; shift 2 ;;
    --cycle-rate) CYCLE_RATE=$2; shift 2 ;; --seconds) DURATION=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
BIN="$BUILD/bin"
OUT=$(mktemp -d /tmp/flood-bench-XXXXXX)
PIDS=()
cleanup() { for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
  exit 1
}
rss_mb() { awk '/^VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }

NS_PORT=$(free_port)
mkdir -p "$OUT/naming" "$OUT/director"
omniNames -start "$NS_PORT" -always -datadir "$OUT/naming" \
  -ORBendPoint "giop:tcp:127.0.0.1:$NS_PORT" > "$OUT/naming/omniNames.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$NS_PORT") 2>/dev/null && break; sleep 0.1; done
cp "$ROOT/capturedirector/rtc.conf" "$OUT/director/"
(cd "$OUT/director" && exec "$BIN/capturedirector" -o "corba.nameservers:127.0.0.1:$NS_PORT" \
   -o "exec_cxt.periodic.rate:$CYCLE_RATE" > stdout.log 2> stderr.log) &
DIRECTOR=$!
PIDS+=($DIRECTOR)
RTCTL=("$BIN/rtctl" -n "127.0.0.1:$NS_PORT")
"${RTCTL[@]}" wait CaptureDirector0.rtc --state inactive > /dev/null
"${RTCTL[@]}" act CaptureDirector0.rtc > /dev/null
"${RTCTL[@]}" inject CaptureDirector0.rtc:StartIn_3DSystem --string play > /dev/null

# Three 640 x 480 views of noise, as 24-bit bitmaps.
python3 - "$OUT" <<'PY'
import os, struct, sys
width, height = 640, 480
for view in range(3):
    pixels = os.urandom(width * height * 3)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(f"{sys.argv[1]}/view{view}.bmp", "wb") as out:
        out.write(header + info + pixels)
PY
sleep 1
BEFORE=$(rss_mb "$DIRECTOR")
START=$(date +%s.%N)
UNTIL=$(( $(date +%s) + DURATION ))
for _ in $(seq "$SENDERS"); do
  while [ "$(date +%s)" -lt "$UNTIL" ]; do
    "${RTCTL[@]}" inject CaptureDirector0.rtc:ImgIn_Camera --images "$OUT/view0.bmp" \
      "$OUT/view1.bmp" "$OUT/view2.bmp" --count "$COUNT" --rate "$RATE" > /dev/null 2>&1 || true
  done &
  PIDS+=($!)
done
PEAK=$BEFORE
while [ "$(date +%s)" -lt "$UNTIL" ]; do
  now=$(rss_mb "$DIRECTOR"); [ "$now" -gt "$PEAK" ] && PEAK=$now
  sleep 0.2
done
wait_inject() { for pid in "${PIDS[@]:2}"; do [ "$pid" = "$DIRECTOR" ] || wait "$pid" 2>/dev/null || true; done; }
wait_inject
END=$(date +%s.%N)
AFTER=$(rss_mb "$DIRECTOR")
sleep "$IDLE"
IDLED=$(rss_mb "$DIRECTOR")
SETS=$(grep -c '^3D image creation of camera image' "$OUT/director/stdout.log" || true)
echo "flood: $SENDERS senders at $RATE Hz each for $(echo "$END - $START" | bc) s; the director took $SETS sets"
echo "CaptureDirector RSS [MB]: before $BEFORE, peak $PEAK, at the end $AFTER, after $IDLE s idle $IDLED"
echo "(outputs in $OUT)"
