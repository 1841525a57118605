# Shared by scripts/test.sh and scripts/fuzz.sh (sourced; ROOT is the source tree).
#
#   configure_clang BUILD -ON OPTION...   configures BUILD with clang and lld at optimisation
#                                         level N, without the benchmarks
#   export_sanitizer_options REPORTS address|thread   every finding of every process to a file in REPORTS
#   print_sanitizer_reports REPORTS   prints the reports; fails when there is one
#
# clang, because its sanitizers write every finding to the report files (those of g++ print
# UndefinedBehaviorSanitizer's on standard error only, where a program's findings can go
# unseen). The test trees are unoptimised: on two cores -O0 builds the AddressSanitizer tree in
# 240 s instead of 380 s at -O1, and its tests, which mostly wait for other processes, take
# 280 s instead of 260 s (ThreadSanitizer: 155 s and 175 s against 195 s and 155 s); the fuzz
# tree keeps -O1, where a fuzzer runs more inputs a second. lld links
# the sanitized programs in a quarter of the time of the system's linker (the normal build
# keeps that one, and so checks the order of the libraries); --as-needed leaves out the
# libraries a program does not use, as the normal build does (Debian's g++ drops it only
# with a sanitizer, whose runtime it links as a library of its own), which halves the start
# of every sanitized program. The benchmarks are left out (they measure, they test nothing).
SUPPRESSIONS="$ROOT/scripts/sanitizers"

configure_clang() {
  build=$1
  level=$2
  shift 2
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=$level -DNDEBUG" "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -Wl,--as-needed" \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON "$@"
}

# export_sanitizer_options REPORTS address|thread: the options of that sanitizer only. An
# UndefinedBehaviorSanitizer finding ends the process (halt_on_error), so that it fails its
# test or is a failing input of the fuzzer like any other finding.
export_sanitizer_options() {
  rm -rf "$1"
  mkdir -p "$1"
  if [ "$2" = address ]; then
    # %b: options of one program only (scripts/sanitizers/asan-<program>.options).
    export ASAN_OPTIONS="log_path=$1/asan:detect_leaks=1:include_if_exists=$SUPPRESSIONS/asan-%b.options"
    export LSAN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="log_path=$1/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$SUPPRESSIONS/ubsan.supp:print_suppressions=0"
  else
    export TSAN_OPTIONS="log_path=$1/tsan:second_deadlock_stack=1:suppressions=$SUPPRESSIONS/tsan.supp:print_suppressions=0"
  fi
}

print_sanitizer_reports() {
  found=0
  for report in "$1"/*; do
    [ -e "$report" ] || continue
    echo "---- sanitizer report $(basename "$report")"
    cat "$report"
    found=1
  done
  [ "$found" -eq 0 ]
}
