#!/bin/bash
# Builds tovik three times and runs its tests:
#   build/        a normal build, every test
#   build-asan/   AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   build-tsan/   ThreadSanitizer, the Thread* tests
# Ends with "N passed, N failed"; the exit status is 0 only when all passed.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
"$root/tools/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc 2>/dev/null || echo 4)
(( jobs > 8 )) && jobs=8
passed=0
failed=0

# A sanitizer report fails the test instead of scrolling by.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# suite NAME DIR "CMAKE ARGS" [CTEST ARGS...]
suite() {
  local name=$1 dir=$2 cmakeArgs=$3
  shift 3
  echo "=== $name: configure and build in $dir"
  mkdir -p "$root/$dir"
  # shellcheck disable=SC2086  # the cmake arguments are words
  if ! cmake -S "$root" -B "$root/$dir" $cmakeArgs > "$root/$dir/build.log" 2>&1 ||
     ! cmake --build "$root/$dir" -j"$jobs" >> "$root/$dir/build.log" 2>&1; then
    tail -n 60 "$root/$dir/build.log"
    echo "=== $name: build failed (log: $dir/build.log)"
    failed=$((failed + 1))
    return
  fi
  echo "=== $name: tests"
  local log=$root/$dir/ctest.log
  (cd "$root/$dir" && "${runner[@]}" ctest -j"$jobs" --timeout 600 --output-on-failure "$@") \
    2>&1 | tee "$log"
  local total fails
  if [[ $(< "$log") =~ tests\ passed,\ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    fails=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
  elif grep -q 'No tests were found' "$log"; then
    fails=0
    total=0
  else
    echo "=== $name: ctest did not finish"
    fails=1
    total=1
  fi
  passed=$((passed + total - fails))
  failed=$((failed + fails))
  echo "=== $name: $((total - fails)) passed, $fails failed"
}

runner=()
suite normal build "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_SANITIZE="
suite sanitizers build-asan \
  "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined"
# ThreadSanitizer cannot map its shadow memory with the address-space
# randomisation of recent kernels; run it without.
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
  runner=(setarch "$(uname -m)" -R)
fi
suite threads build-tsan "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVIK_SANITIZE=thread" -R '^Thread'

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
