#!/bin/bash
# Runs the whole system on a generated scene: a private naming service on loopback, the nine
# programs each in a directory of its own, wired, configured and activated from the system
# profile (systems/ThreeViewShapes.xml) with rtctl load and start, the live chain for two
# reconstructions, the viewer, and the map chain; then the same two reconstructions again with
# the profile's second variant (systems/ThreeViewShapesSubpixel.xml: sub-pixel matches and the
# depth sign of the camera order), and the accuracy of both side by side. Every process it
# starts is stopped by its process id when the script ends.
#
#   scripts/run-system.sh [--check] [--serve] [--bin DIR] [--out DIR] [--step DEGREES]
#   scripts/run-system.sh --live [--seconds S] [--warmup S] [--rate HZ] [--serve] [--bin DIR] [--out DIR]
#
# --check adds the bad-input rounds and the checks of every output (used by the tests).
# --serve keeps the system running afterwards with the web system editor (rtweb) beside
# it, and prints its URL, until Ctrl-C.
# --live runs the live profile (systems/ThreeViewShapesLive.xml) instead, on a generated
# moving scene that imagesource plays as three cameras at HZ sets a second (default 30): the viewer follows
# the scene for S seconds after a warm-up (defaults 30 and 5), and the sustained rate of
# shapes, their latency from capture to SurfaceBuilder's shape, the dropped sets and the
# memory of every program are printed (bench/system/live.sh).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN="$ROOT/build/bin"
OUT="$ROOT/demo-output"
CHECK=0
SERVE=0
ANGLE=5
LIVE=0
SECONDS_LIVE=30
WARMUP=5
RATE=30
while [ $# -gt 0 ]; do
  case "$1" in
    --check) CHECK=1 ;;
    --serve) SERVE=1 ;;
    --live) LIVE=1 ;;
    --seconds) SECONDS_LIVE="$2"; shift ;;
    --warmup) WARMUP="$2"; shift ;;
    --rate) RATE="$2"; shift ;;
    --bin) BIN=$(cd "$2" && pwd); shift ;;
    --out) OUT="$2"; shift ;;
    --step) ANGLE="$2"; shift ;;
    *) echo "usage: $0 [--check] [--serve] [--bin DIR] [--out DIR] [--step DEGREES]" >&2
       echo "       $0 --live [--seconds S] [--warmup S] [--rate HZ] [--serve] [--bin DIR] [--out DIR]" >&2
       exit 2 ;;
  esac
  shift
done

PROGRAMS="capturedirector pairmatcher pairmatcher2 shaperecovery surfacebuilder surfacedisplay
          pointpairer warpfitter gridexporter"
# Live, the image source plays the generated video as three cameras.
[ "$LIVE" = 1 ] && PROGRAMS="$PROGRAMS imagesource"
# The output folder is replaced only when this script made it (its marker is inside); any
# other folder must be new or empty, so that no user file is ever deleted.
MARKER=".run-system-output"
if [ -e "$OUT" ] || [ -L "$OUT" ]; then
  if [ -d "$OUT" ] && [ -f "$OUT/$MARKER" ]; then
    find "$OUT" -mindepth 1 -delete
  elif [ ! -d "$OUT" ] || [ -n "$(ls -A "$OUT")" ]; then
    echo "$(basename "$0"): $OUT is not empty and was not made by this script; give --out a new or empty folder" >&2
    exit 2
  fi
fi
mkdir -p "$OUT"
touch "$OUT/$MARKER"
OUT=$(cd "$OUT" && pwd)
RUN="$OUT/run"
SCENE="$OUT/scene"
MAP="$OUT/map"
mkdir -p "$RUN" "$SCENE" "$MAP"

PIDS=()
STEPS=()
FAILURES=0

# Stops the started processes: each is asked at once, the last started first, and the
# ones still there after 5 s are killed.
cleanup() {
  local pid index
  for ((index = ${#PIDS[@]} - 1; index >= 0; index--)); do kill -TERM "${PIDS[index]}" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${WEB_URL_DIR:-}" ]; then rm -rf "$WEB_URL_DIR"; fi
}
trap cleanup EXIT

say() { printf '%s\n' "$*"; }
fail() { say "FAILED: $*"; FAILURES=$((FAILURES + 1)); }
die() { say "FAILED: $*"; exit 1; }

# Each step touches the stamp when it begins: what a stage writes in the step is newer.
STAMP="$RUN/.step-started"
step_started=0
step() {
  local now; now=$(date +%s.%N)
  if [ -n "${step_name:-}" ]; then
    STEPS+=("$(awk -v name="$step_name" -v from="$step_started" -v to="$now" \
      'BEGIN { printf "%-44s %6.1f s", name, to - from }')")
  fi
  step_name="$1"
  step_started=$now
  touch "$STAMP"
  [ -n "$step_name" ] && say "== $step_name"
  return 0
}

port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }
free_port() {
  local port
  for _ in $(seq 200); do
    port=$((20000 + RANDOM % 30000))
    port_taken "$port" || { echo "$port"; return; }
  done
  die "no free port"
}

# wait_for TIMEOUT COMMAND...: polls the command every 0.2 s.
wait_for() {
  local timeout=$1; shift
  local deadline; deadline=$(($(date +%s) + timeout))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# made STAGE FILE...: each file is there, not empty and written in this step, else the run
# ends naming the stage and the file.
made() {
  local stage=$1 file; shift
  for file in "$@"; do
    [ -s "$file" ] && [ "$file" -nt "$STAMP" ] || die "$stage wrote no $file"
  done
}

log_has() { grep -qxF -- "$2" "$RUN/$1/stdout.log"; }
log_count() { grep -cxF -- "$2" "$RUN/$1/stdout.log" || true; }
# log_count_reaches PROGRAM LINE N: the exact line has been written at least N times.
log_count_reaches() { [ "$(log_count "$1" "$2")" -ge "$3" ]; }
errlog_has() { grep -qxF -- "$2" "$RUN/$1/stderr.log"; }

rtc() { "$BIN/rtctl" -n "127.0.0.1:$NS_PORT" "$@"; }
CD=CaptureDirector0.rtc PM=PairMatcher0.rtc PM2=PairMatcher20.rtc SR=ShapeRecovery0.rtc
SB=SurfaceBuilder0.rtc SD=SurfaceDisplay0.rtc PP=PointPairer0.rtc WF=WarpFitter0.rtc
GE=GridExporter0.rtc IS=ImageSource0.rtc
declare -A NAME_OF=([capturedirector]=$CD [pairmatcher]=$PM [pairmatcher2]=$PM2 [shaperecovery]=$SR
  [surfacebuilder]=$SB [surfacedisplay]=$SD [pointpairer]=$PP [warpfitter]=$WF [gridexporter]=$GE
  [imagesource]=$IS)
NAMES=()
for program in $PROGRAMS; do NAMES+=("${NAME_OF[$program]}"); done

# The profile verbs, each with its lines in LOG; the run ends when one fails.
load_profile() { rtc load "$1" > "$2" || die "rtctl load of $1 failed (see $2)"; }
start_profile() { rtc start "$1" > "$2" || die "rtctl start of $1 failed (see $2)"; }
check_profile() {  # PROFILE LOG [--state STATE]
  rtc check "$1" "${@:3}" > "$2" || die "the system differs from $1: $(cat "$2")"
}
connections_of() { rtc cat "$1" | grep -c '^    connected to' || true; }
more_connections_than() { [ "$(connections_of "$1")" -gt "$2" ]; }
# observe COMPONENT:PORT OUT ERR [ARGS...]: rtctl print of the port in the background, its
# streams into OUT and ERR (ERR - for OUT), once the component counts the connection.
observe() {
  local port=$1 out=$2 err=$3 before; before=$(connections_of "${port%%:*}")
  ( [ "$err" = - ] && exec 2>&1 || exec 2> "$err"; exec "$BIN/rtctl" -n "127.0.0.1:$NS_PORT" print "$port" "${@:4}" ) > "$out" &
  PIDS+=($!)
  wait_for 20 more_connections_than "${port%%:*}" "$before" || die "the observer of $port did not connect"
}
# CaptureDirector takes image sets from the camera from then on; the viewer shows them.
enable_creation() {
  rtc inject $CD:ModeIn_3DSystem --string camera
  rtc inject $CD:StartIn_3DSystem --string play
  wait_for 20 log_has capturedirector "3D images creation enable" || die "creation was not enabled"
}
play_viewer() {
  rtc inject $SD:InPlay_3DSystem --string play
  rtc inject $SD:In_Z_coordinate --string 5
}

step "Scene generation"
if [ "$LIVE" = 1 ]; then
  "$BIN/scenegen" --out "$SCENE" --video "$SCENE/scene.avi" --fps "$RATE" > "$OUT/scenegen.log"
else
  "$BIN/scenegen" --out "$SCENE" --views 4 --step "$ANGLE" > "$OUT/scenegen.log"
fi

step "Naming service and programs"
# A port found free can be taken by another program before the naming service binds it;
# the naming service then ends at once, and the next attempt takes another port.
start_naming_service() {
  local attempt pid
  for attempt in 1 2 3 4 5; do
    NS_PORT=$(free_port)
    rm -rf "$OUT/naming"
    mkdir -p "$OUT/naming"
    omniNames -start "$NS_PORT" -always -datadir "$OUT/naming" \
      -ORBendPoint "giop:tcp:127.0.0.1:$NS_PORT" > "$OUT/naming/omniNames.log" 2>&1 &
    pid=$!
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      if port_taken "$NS_PORT"; then PIDS+=("$pid"); return 0; fi
      sleep 0.2
    done
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    say "WARNING: the naming service did not start on port $NS_PORT (attempt $attempt)"
  done
  die "naming service did not start"
}
start_naming_service

# The viewer needs a display: the user's, else a private Xvfb.
VIEW_DISPLAY="${DISPLAY:-}"
if [ -z "$VIEW_DISPLAY" ] || [ "$CHECK" = 1 ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 &
    PIDS+=($!)
    if wait_for 10 test -e "/tmp/.X11-unix/X$n"; then VIEW_DISPLAY=":$n"; break; fi
  done
  HEADLESS=1
else
  HEADLESS=0
fi

# start_program PROGRAM: starts it from a copy in its own directory, so the files it puts
# beside itself (trajectories, shape storage) stay apart and inside the output directory,
# with the rtc.conf of its folder and the component configuration files beside it.
declare -A PID_OF
start_program() {
  local program=$1 dir="$RUN/$1" conf_dir="$ROOT/$1"
  [ -d "$conf_dir" ] || conf_dir="$ROOT/${program%2}/$program"  # pairmatcher2 lives in pairmatcher/
  mkdir -p "$dir"
  cp "$BIN/$program" "$dir/"
  cp "$conf_dir"/*.conf "$dir/"
  (cd "$dir" && DISPLAY="$VIEW_DISPLAY" exec "./$program" \
     -o "corba.nameservers:127.0.0.1:$NS_PORT" -o "corba.endpoints:127.0.0.1" \
     >> stdout.log 2>> stderr.log) &
  PIDS+=($!)
  PID_OF[$program]=$!
}
for program in $PROGRAMS; do start_program "$program"; done

# All at once; rtctl names each component that did not come.
rtc wait "${NAMES[@]}" --state inactive || die "the programs did not appear in the naming service"

# stop_system PROFILE: deactivates the profile's components and makes every program exit,
# each asked at once, and waits until the programs have ended.
stop_system() {
  local program
  rtc stop "$1" > /dev/null || true
  rtc exit "${NAMES[@]}" || true
  for program in $PROGRAMS; do wait_for 20 ended "${PID_OF[$program]}" || say "WARNING: $program did not end"; done
}

# The live profile on the moving scene: the shapes' capture times as SurfaceBuilder's
# storage path carries them, with the time each arrived, and the memory of every program.
memory_of() {  # PROGRAM: "VmHWM VmRSS" in kB
  awk '/^VmHWM:/ { hwm = $2 } /^VmRSS:/ { rss = $2 } END { print hwm + 0, rss + 0 }' \
    "/proc/${PID_OF[$1]}/status" 2>/dev/null || echo "0 0"
}
memory_snapshot() {  # WHEN: memory-WHEN.txt, a line per program
  local program
  for program in $PROGRAMS; do echo "$program $(memory_of "$program")"; done > "$OUT/memory-$1.txt"
}
# Rate, latency and dropped sets of the shapes that arrived from FROM to TO (epoch seconds):
# each line of shapes.log is the arrival time and what rtctl print --hex wrote, whose first
# eight bytes are the tm of the value (seconds, nanoseconds, little-endian).
live_figures() {  # FROM TO
  awk -v from="$1" -v to="$2" -v rate="$RATE" '
    function hexbyte(h,   d) { d = "0123456789abcdef"; return (index(d, substr(h, 1, 1)) - 1) * 16 + index(d, substr(h, 2, 1)) - 1 }
    function le32(h) { return hexbyte(substr(h, 1, 2)) + 256 * (hexbyte(substr(h, 3, 2)) + 256 * (hexbyte(substr(h, 5, 2)) + 256 * hexbyte(substr(h, 7, 2)))) }
    $2 == "bytes" && $1 >= from && $1 <= to {
      tm = le32($4) + le32($5) / 1e9
      n++; arrival[n] = $1; latency[n] = ($1 - tm) * 1000
      if (n > 1) dropped += int((tm - last) * rate + 0.5) - 1
      last = tm
    }
    END {
      if (n < 2) { print "fewer than two shapes arrived"; exit 1 }
      for (i = 2; i <= n; i++) { v = latency[i]; for (j = i - 1; j >= 1 && latency[j] > v; j--) latency[j + 1] = latency[j]; latency[j + 1] = v }
      printf "  rate      %.1f sets/s (%d shapes in %.1f s)\n", (n - 1) / (arrival[n] - arrival[1]), n, arrival[n] - arrival[1]
      printf "  latency   median %.0f ms, p95 %.0f ms, max %.0f ms (capture to SurfaceBuilder shape)\n", latency[int((n + 1) / 2)], latency[int(0.95 * n + 0.5)], latency[n]
      printf "  dropped   %d of %d sets sent at %s sets/s\n", dropped, n + dropped, rate
    }' "$OUT/shapes.log"
}

live_run() {
  local PROFILE="$ROOT/systems/ThreeViewShapesLive.xml"
  step "Wiring: rtctl load of the live profile"
  load_profile "$PROFILE" "$OUT/load.log"
  check_profile "$PROFILE" "$OUT/check.log"
  # The cameras of the profile are the generated video here, played in a loop.
  rtc conf $IS set source_kind side_by_side && rtc conf $IS set locations "$SCENE/scene.avi" &&
    rtc conf $IS set frame_rate "$RATE" && rtc conf $IS set loop yes ||
    die "the image source took no configuration"
  observe $SB:Storage_dir_path \
    >(while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done > "$OUT/shapes.log") \
    "$OUT/shapes.err.log" --hex
  # What ShapeRecovery publishes for the outside: the trajectory paths with the capture time
  # of their set, and the records.
  observe $SR:TrajectPath "$OUT/TrajectPath.log" - --hex
  observe $SR:TrajectOut /dev/null "$OUT/TrajectOut.err.log"

  step "Activation: rtctl start of the live profile"
  # The image source plays until it is deactivated after the measured time; its sets are
  # dropped until creation is enabled.
  start_profile "$PROFILE" "$OUT/start.log"
  play_viewer
  enable_creation
  if [ "$SERVE" = 1 ]; then
    start_rtweb
    say "The system editor is at"
    say_web_url
  fi

  step "Live chain: $WARMUP s warm-up, then $SECONDS_LIVE s measured"
  sleep "$WARMUP"
  local from=$EPOCHREALTIME half; half=$(awk -v s="$SECONDS_LIVE" 'BEGIN { print s / 2 }')
  memory_snapshot start
  sleep "$half"
  memory_snapshot middle
  sleep "$half"
  local to=$EPOCHREALTIME
  memory_snapshot end
  if [ "$HEADLESS" = 1 ]; then
    DISPLAY="$VIEW_DISPLAY" import -window root "$OUT/viewer.png"
    sleep 1
    DISPLAY="$VIEW_DISPLAY" import -window root "$OUT/viewer-later.png"
  fi
  rtc deact $IS > /dev/null || true
  step ""

  say ""
  say "Live, sets of three 640 x 480 views at $RATE sets/s, measured over $SECONDS_LIVE s after $WARMUP s:"
  live_figures "$from" "$to" | tee "$OUT/live-figures.txt" || FAILURES=$((FAILURES + 1))
  say "  memory    peak (VmHWM), and resident at the start, the middle and the end of the measured time, MB:"
  paste -d' ' "$OUT/memory-start.txt" "$OUT/memory-middle.txt" "$OUT/memory-end.txt" |
    awk '{ printf "    %-16s peak %7.1f   resident %7.1f  %7.1f  %7.1f\n", $1, $8 / 1024, $3 / 1024, $6 / 1024, $9 / 1024 }' |
    tee -a "$OUT/live-figures.txt"
  say ""
  say "Outputs: the scene video $SCENE/scene.avi, shapes as they arrived $OUT/shapes.log,"
  say "trajectory paths $OUT/TrajectPath.log,"
  [ "$HEADLESS" = 1 ] && say "viewer screenshots $OUT/viewer.png and $OUT/viewer-later.png,"
  say "program logs $RUN/<program>/stdout.log, stderr.log"
  if [ "$SERVE" = 1 ]; then
    rtc act $IS > /dev/null || true
    say "The system runs on; press Ctrl-C to stop every program."
    serve_until_interrupted
  fi
  stop_system "$PROFILE"
  [ "$FAILURES" = 0 ]
}

# rtweb's URL carries its token: it goes into a file of a private folder, not into rtweb.log
# inside the served output folder.
start_rtweb() {
  WEB_PORT=8080
  port_taken "$WEB_PORT" && WEB_PORT=$(free_port)
  WEB_URL_DIR=$(mktemp -d)
  "$BIN/rtweb" --listen "127.0.0.1:$WEB_PORT" -n "127.0.0.1:$NS_PORT" --results "$OUT" \
    --url-file "$WEB_URL_DIR/rtweb.url" > "$OUT/rtweb.log" 2> "$OUT/rtweb.err.log" &
  PIDS+=($!)
  WEB_PID=$!
  wait_for 20 grep -q '^rtweb: serving http' "$OUT/rtweb.log" || die "rtweb did not start"
}

# The system runs on beside rtweb until Ctrl-C.
serve_until_interrupted() {
  trap 'say ""; exit 0' INT TERM
  while kill -0 "$WEB_PID" 2>/dev/null; do sleep 1; done
  die "rtweb ended"
}

# The URL with its token to a terminal only, as rtweb does itself.
say_web_url() {
  if [ -t 1 ]; then
    say "  $(cat "$WEB_URL_DIR/rtweb.url")"
  else
    say "  $(sed -n 's/^rtweb: serving \([^ ]*\).*/\1/p' "$OUT/rtweb.log" | head -1) (the URL with its token is in $WEB_URL_DIR/rtweb.url)"
  fi
}

if [ "$LIVE" = 1 ]; then
  live_run
  exit $?
fi

step "Wiring: rtctl load of the system profile"
PROFILE="$ROOT/systems/ThreeViewShapes.xml"
load_profile "$PROFILE" "$OUT/load.log"
# What ShapeRecovery publishes for the outside: the trajectory paths and records of both runs.
for port in TrajectPath TrajectOut; do
  observe $SR:$port "$OUT/$port.log" - --count 4 --timeout 600
done

step "Activation: rtctl start of the profile"
start_profile "$PROFILE" "$OUT/start.log"
check_profile "$PROFILE" "$OUT/check.log" --state active

if [ "$CHECK" = 1 ]; then
  step "Profile: connection removed, restart"
  # A connection removed by hand is named by check, and loading again restores it.
  rtc discon $PM2:ImgOut_2dcdp2 $SR:ImgIn_2dcdp2
  if rtc check "$PROFILE" > "$OUT/check-removed.log"; then
    fail "check passed without the connection PairMatcher20.ImgOut_2dcdp2 -> ShapeRecovery0.ImgIn_2dcdp2"
  fi
  grep -qxF "missing connection PairMatcher20.ImgOut_2dcdp2 -> ShapeRecovery0.ImgIn_2dcdp2" "$OUT/check-removed.log" ||
    fail "check did not name the removed connection: $(cat "$OUT/check-removed.log")"
  rtc load "$PROFILE" >> "$OUT/load.log" || fail "rtctl load did not restore the connection"
  rtc check "$PROFILE" --state active >> "$OUT/check.log" || fail "the restored system differs: $(cat "$OUT/check.log")"
  # PairMatcher2 restarted: it comes back unconnected (its Identifying_id from its own
  # PairMatcher2.conf); loading and starting the profile again make the system whole.
  rtc exit $PM2
  wait_for 20 ended "${PID_OF[pairmatcher2]}" || die "pairmatcher2 did not exit"
  start_program pairmatcher2
  rtc wait $PM2 --state inactive 2> /dev/null || die "pairmatcher2 did not come back"
  [ "$(rtc conf $PM2 get Identifying_id)" = 1 ] || fail "PairMatcher2 did not take Identifying_id 1 from PairMatcher2.conf"
  rtc load "$PROFILE" >> "$OUT/load.log" || fail "rtctl load after the restart failed"
  rtc start "$PROFILE" >> "$OUT/start.log" || fail "rtctl start after the restart failed"
  rtc check "$PROFILE" --state active >> "$OUT/check.log" ||
    fail "the system differs after the restart: $(cat "$OUT/check.log")"
fi

# accuracy_of FILE K: "RMS|r|reversed" of reconstruction K as score wrote them into FILE.
accuracy_of() {
  awk -v k="reconstruction $2:" '$0 == k { on = 1; next } on && /^reconstruction/ { exit }
       on && /^rms_error_percent:/ { rms = $2 } on && /^depth_abs_r:/ { r = $2 }
       on && /^depth_reversed:/ { rev = $2 } END { print rms "|" r "|" rev }' "$1"
}

# The checks of --check: every file of every stage in its format, a relief, a textured view,
# one world and texture per section, the accuracy floor, and no program reporting an error.
check_outputs() {
  local k view file
  for k in 0 1; do
    local R="$OUT/reconstruction$k"
    for view in L C R; do
      file="$R/TrajectData0$k$view.ijmnxyz"
      [ "$(head -3 "$file" | sed -n 1p)" = "# Created by IJMNXYZ data" ] || fail "$file: header"
      local length; length=$(sed -n 's/^# Length : //p' "$file")
      [ "$(($(wc -l < "$file") - 3))" = "$length" ] || fail "$file: row count differs from its Length"
    done
    assimp info "$R/factorization0$k.obj" > "$OUT/assimp$k.log" 2>&1 || fail "$R/factorization0$k.obj does not read as OBJ"
    [ "$(wc -l < "$R/3d_shape.ftv")" = 11676 ] || fail "$R/3d_shape.ftv: not 11676 lines"
    # A bitmap of 320 x 240 pixels of 24 bits: "BM", then width and height at byte 18, the
    # bit count at byte 28.
    [ "$(head -c 2 "$R/3d_shape.bmp")" = BM ] &&
      [ "$(od -An -tu4 -j18 -N8 "$R/3d_shape.bmp" | tr -s ' ')" = " 320 240" ] &&
      [ "$(od -An -tu2 -j28 -N2 "$R/3d_shape.bmp" | tr -d ' ')" = 24 ] ||
      fail "$R/3d_shape.bmp: not a 24-bit 320 x 240 bitmap"
    # A relief: the depths of the surface spread over more than a tenth of their scale.
    awk '/^d / { if (n++ == 0 || $4 < lo) lo = $4; if (n == 1 || $4 > hi) hi = $4 }
         END { exit !(hi - lo > 5) }' "$R/3d_shape.ftv" || fail "$R/3d_shape.ftv: the surface is flat"
    local r rms reversed
    IFS='|' read -r rms r reversed <<< "$(accuracy_of "$OUT/accuracy.txt" "$k")"
    awk -v r="$r" -v rms="$rms" 'BEGIN { exit !(r >= 0.7 && rms <= 20) }' ||
      fail "reconstruction $k: accuracy below the floor (|r| $r, RMS $rms %)"
    # With sub-pixel matches and the camera order: the same file formats, a tighter floor and
    # the depth the right way round.
    R="$SUBPIXEL/reconstruction$k"
    for view in L C R; do
      file="$R/TrajectData0$k$view.ijmnxyz"
      cmp -s <(cut -d' ' -f1-4 "$file") <(cut -d' ' -f1-4 "$OUT/reconstruction$k/TrajectData0$k$view.ijmnxyz") ||
        fail "$file: the whole-pixel columns differ from those without sub-pixel matches"
    done
    assimp info "$R/factorization0$k.obj" > /dev/null 2>&1 || fail "$R/factorization0$k.obj does not read as OBJ"
    IFS='|' read -r rms r reversed <<< "$(accuracy_of "$SUBPIXEL/accuracy.txt" "$k")"
    awk -v r="$r" -v rms="$rms" -v rev="$reversed" 'BEGIN { exit !(rms != "" && rms <= 6 && r >= 0.98 && rev == "no") }' ||
      fail "reconstruction $k with sub-pixel matches: accuracy below the floor: $(paste -sd' ' "$SUBPIXEL/accuracy.txt")"
  done
  # Both sub-pixel runs took the refined matches of both matchers.
  ! grep -q '^WARNING: Sub-pixel matches' "$RUN/shaperecovery/stdout.log" ||
    fail "ShapeRecovery ran without the refined matches: $(grep -m1 '^WARNING: Sub-pixel' "$RUN/shaperecovery/stdout.log")"
  assimp info "$RUN/surfacebuilder/rlt_factorization.obj" > /dev/null 2>&1 || fail "rlt_factorization.obj does not read as OBJ"
  [ "$(sed -n 1p "$MAP/map.findpoint")" = "# Created by PointPairer" ] || fail "map.findpoint: header"
  [ "$(sed -n 1p "$MAP/map.calcresult")" = "# Created by WarpFitter" ] || fail "map.calcresult: header"
  [ "$(awk '!/^#/ { print NF }' "$MAP/map.calcresult")" = 7 ] || fail "map.calcresult: not seven coefficients"
  local worlds textures
  worlds=$(find "$MAP/VRML" -name '3DMap*.wrl' | wc -l)
  textures=$(find "$MAP/VRML" -name '3DMap*.jpg' | wc -l)
  [ "$worlds" = 2 ] && [ "$textures" = 2 ] || fail "VRML map: $worlds worlds and $textures textures for 2 sections"
  for file in "$MAP/VRML"/*.wrl; do
    "$BIN/vrml_world_check" "$file" > /dev/null || fail "$file does not read as VRML 2.0"
  done
  for file in "$MAP/VRML"/*.jpg; do
    identify "$file" > /dev/null 2>&1 || fail "$file does not read as JPEG"
  done
  # The textured surface: the middle of the viewer window holds many colours, not only the
  # background.
  local colours
  colours=$(convert "$OUT/viewer.png" -crop 640x360+420+300 +repage -format %k info:)
  [ "$colours" -ge 500 ] || fail "viewer screenshot: only $colours colours in the middle"
  local program
  for program in $PROGRAMS; do
    if grep -q '^ERROR:' "$RUN/$program/stdout.log" "$RUN/$program/stderr.log"; then
      fail "$program wrote an ERROR: line"
      grep -h '^ERROR:' "$RUN/$program/stdout.log" "$RUN/$program/stderr.log" | sort | uniq -c | head -5
    fi
  done
  return 0
}

view() { printf '%s/view_%02d.png' "$SCENE" "$1"; }
surfaces_done=0
# reconstruct K [DIR]: sends the file number and the set of views K, K+1, K+2, waits for the
# surface of that run and copies the outputs to DIR (default reconstructionK).
reconstruct() {
  local k=$1 dir=${2:-$OUT/reconstruction$1}
  # ShapeRecovery reads the file number when its run begins, a few seconds on, and the
  # middleware's in port hands a value over only while its connection exists: the
  # connection is held past the run's beginning.
  rtc inject $SR:Traject_FileNo --short "$k" --hold 5 &
  local number_sent=$!
  rtc inject $CD:ImgIn_Camera --images "$(view $k)" "$(view $((k + 1)))" "$(view $((k + 2)))"
  surfaces_done=$((surfaces_done + 1))
  local program
  for program in pairmatcher pairmatcher2; do
    wait_for 120 log_count_reaches $program "2DCDP RTC processing completed successfully" "$surfaces_done" ||
      die "$program matched no pairs for reconstruction $k"
  done
  local number; number=$(printf '%02d' "$k")
  local made_by_recovery=("$RUN/shaperecovery/TrajectData${number}"{L,C,R}.ijmnxyz "$RUN/shaperecovery/factorization$number.obj")
  local made_by_builder=("$RUN/surfacebuilder/3d_shape/3d_shape.ftv" "$RUN/surfacebuilder/3d_shape/3d_shape.bmp")
  wait_for 60 log_count_reaches shaperecovery "Factorization RTC process was successful" "$surfaces_done" ||
    die "ShapeRecovery recovered no shape for reconstruction $k"
  made "ShapeRecovery (reconstruction $k)" "${made_by_recovery[@]}"
  wait_for 60 log_count_reaches surfacebuilder "3D shape RTC process was successful" "$surfaces_done" ||
    die "SurfaceBuilder built no surface for reconstruction $k"
  made "SurfaceBuilder (reconstruction $k)" "${made_by_builder[@]}"
  wait "$number_sent" || die "the file number $k was not sent"
  wait_for 60 log_count_reaches capturedirector "3D images creation completion!!!" "$surfaces_done" ||
    die "CaptureDirector did not see reconstruction $k complete"
  mkdir -p "$dir"
  cp "${made_by_recovery[@]}" "${made_by_builder[@]}" "$dir/"
}

step "Live chain: source and start commands"
enable_creation

if [ "$CHECK" = 1 ]; then
  step "Live chain: bad input is refused"
  "$BIN/scenegen" --size 700x500 --out "$SCENE/oversized" > /dev/null
  rtc inject $CD:ImgIn_Camera --images "$SCENE/oversized/view_00.png" "$(view 1)" "$(view 2)"
  wait_for 20 errlog_has capturedirector "input camera-image data is oversized!" || fail "oversized set not refused"
  rtc inject $CD:ImgIn_Camera --images "$(view 0)" "$(view 1)"
  wait_for 20 errlog_has capturedirector "input camera-image set is incomplete!" || fail "two-image set not refused"
  rtc inject $CD:ImgIn_Camera --images "$(view 0)" empty: "$(view 2)"
  wait_for 20 errlog_has capturedirector "input camera-image data is empty!" || fail "empty image not refused"
fi

step "Live chain: reconstruction 0"
reconstruct 0
step "Viewer"
play_viewer
sleep 2
if [ "$HEADLESS" = 1 ]; then
  # Tilt the surface with a drag of the left button, as a user would, to show its relief.
  (export DISPLAY="$VIEW_DISPLAY"
   xdotool mousemove 740 460 mousedown 1 mousemove 750 450 mousemove 760 442 mouseup 1)
  sleep 1.5
  DISPLAY="$VIEW_DISPLAY" import -window root "$OUT/viewer.png"
fi
step "Live chain: reconstruction 1"
reconstruct 1

step "Map chain"
R0="$OUT/reconstruction0" R1="$OUT/reconstruction1"
rtc inject $PP:SaveFilePath --string "$MAP/map.findpoint"
rtc inject $PP:TrajectPath --strings "$R0/TrajectData00C.ijmnxyz" "$R0/TrajectData00R.ijmnxyz" \
  "$R1/TrajectData01L.ijmnxyz" "$R1/TrajectData01C.ijmnxyz"
wait_for 60 log_has pointpairer "PointPairer RTC process was successful" || die "PointPairer found no corresponding points"
made PointPairer "$MAP/map.findpoint"
rtc inject $WF:SaveAffineFilename --string "$MAP/map.calcresult"
rtc inject $WF:CorrespondencePointData --string "$MAP/map.findpoint"
wait_for 60 log_has warpfitter "WarpFitter RTC process was successful" || die "WarpFitter fitted no coefficients"
made WarpFitter "$MAP/map.calcresult"
rtc inject $GE:CalcFilePath --strings "$MAP/map.calcresult"
rtc inject $GE:ObjFilePath --strings "$R0/factorization00.obj" "$R1/factorization01.obj"
rtc inject $GE:ImgFilePath --strings "$(view 1)" "$(view 2)"
wait_for 60 log_has gridexporter "GridExporter RTC process was successful" || die "GridExporter wrote no VRML map"
made GridExporter "$RUN/gridexporter/VRML/"*_01.wrl "$RUN/gridexporter/VRML/"*_01.jpg \
  "$RUN/gridexporter/VRML/"*_02.wrl "$RUN/gridexporter/VRML/"*_02.jpg
cp -r "$RUN/gridexporter/VRML" "$MAP/"

# The second variant of the profile adds the connections of the refined matches and turns
# the options on; the components run on.
SUBPIXEL_PROFILE="$ROOT/systems/ThreeViewShapesSubpixel.xml"
SUBPIXEL="$OUT/subpixel"
step "Sub-pixel matches: rtctl load of the second profile"
load_profile "$SUBPIXEL_PROFILE" "$OUT/load-subpixel.log"
check_profile "$SUBPIXEL_PROFILE" "$OUT/check-subpixel.log" --state active
# A value set takes effect after the cycle running when it is set: two waiting cycles of
# each matcher later it holds for the next image set.
for program in pairmatcher pairmatcher2; do
  waited=$(log_count $program "STAGE1: Checks of the input image data")
  wait_for 20 log_count_reaches $program "STAGE1: Checks of the input image data" $((waited + 2)) ||
    die "$program did not run its waiting cycles"
done
for k in 0 1; do
  step "Sub-pixel matches: reconstruction $k"
  reconstruct "$k" "$SUBPIXEL/reconstruction$k"
done

step "Accuracy"
score_all() {  # DIR: the score of both reconstructions whose outputs are in DIR
  local k
  for k in 0 1; do
    say "reconstruction $k:"
    "$BIN/score" --truth "$SCENE/truth_0$k.txt" --run "$1/reconstruction$k/TrajectData0$k"
  done
}
score_all "$OUT" > "$OUT/accuracy.txt"
score_all "$SUBPIXEL" > "$SUBPIXEL/accuracy.txt"
# One line per reconstruction: RMS, |r| and reversal of both variants.
accuracy_table() {
  local k
  printf '  %-18s %-32s %s\n' "" "whole-pixel matches" "sub-pixel matches, camera order"
  for k in 0 1; do
    IFS='|' read -r -a whole <<< "$(accuracy_of "$OUT/accuracy.txt" "$k")"
    IFS='|' read -r -a subpixel <<< "$(accuracy_of "$SUBPIXEL/accuracy.txt" "$k")"
    printf '  reconstruction %d  %7.2f %%  |r| %.4f  reversed %-3s   %7.2f %%  |r| %.4f  reversed %s\n' \
      "$k" "${whole[@]}" "${subpixel[@]}"
  done
}
accuracy_table | tee "$OUT/accuracy-table.txt"

if [ "$CHECK" = 1 ]; then
  step "Checking every output"
  check_outputs
fi

if [ "$SERVE" = 1 ]; then
  step ""
  start_rtweb
  say "The system runs on; the system editor is at"
  say_web_url
  say "Press Ctrl-C to stop every program."
  serve_until_interrupted
fi

if [ "$HEADLESS" = 0 ] && [ -t 0 ]; then
  step ""
  read -r -p "The viewer shows reconstruction 0 on $VIEW_DISPLAY; press Enter to stop every program. " _
fi

step "Stopping"
stop_system "$PROFILE"
step ""

say ""
say "Outputs:"
say "  scene images and ground truth   $SCENE"
say "  trajectories, meshes, surfaces  $OUT/reconstruction0, $OUT/reconstruction1"
say "  the same with sub-pixel matches $SUBPIXEL/reconstruction0, $SUBPIXEL/reconstruction1"
[ "$HEADLESS" = 1 ] && say "  viewer screenshot               $OUT/viewer.png"
say "  corresponding points, coefficients  $MAP/map.findpoint, $MAP/map.calcresult"
say "  VRML map                        $MAP/VRML"
say "  program logs                    $RUN/<program>/stdout.log, stderr.log"
say ""
say "Accuracy (RMS 3D error after similarity alignment in % of the true depth range, |r| of"
say "recovered and true depth, depth reversed; details in accuracy.txt of $OUT and $SUBPIXEL):"
cat "$OUT/accuracy-table.txt"
say ""
say "Time of each step:"
for line in "${STEPS[@]}"; do say "  $line"; done
say ""
say "Where the time goes (milliseconds of work per run, as the programs report it; the rest"
say "of a reconstruction step is the programs' polling cycles: CaptureDirector 2 Hz, the"
say "matchers 1 Hz while waiting, ShapeRecovery 20 Hz, SurfaceBuilder 10 Hz):"
work_times() {  # PROGRAM LABEL PATTERN
  local times
  times=$(sed -n "s/^ *$3 *\([0-9]*\)\[ms\]$/\1/p" "$RUN/$1/stdout.log" "$RUN/$1/stderr.log" | paste -sd' ')
  printf '  %-30s %s\n' "$2" "${times:-none}"
}
work_times pairmatcher "2DCDP, PairMatcher" "Process Time 2DCDP->"
work_times pairmatcher2 "2DCDP, PairMatcher2" "Process Time 2DCDP->"
work_times pairmatcher "refinement, PairMatcher" "Process Time Subpixel->"
work_times pairmatcher2 "refinement, PairMatcher2" "Process Time Subpixel->"
work_times shaperecovery "factorization and mesh" "Process Time of Factorization->"
work_times pointpairer "corresponding points" "Process Time of Matching ->"
work_times gridexporter "VRML conversion" "Process Time of Convert ->"
[ "$FAILURES" = 0 ] || exit 1
