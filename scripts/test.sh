#!/usr/bin/env bash
# Set-up command 2: installs what is missing, builds, starts the services the
# tests need (a throwaway PostgreSQL cluster, an X server), runs every test,
# stops what it started and exits with the tests' status.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORV_BUILD_DIR:-$top/build}

bash "$top/scripts/install-deps.sh" || exit 1
bash "$top/scripts/build.sh" || exit 1

services=$(mktemp -d /tmp/zorv-services.XXXXXX)
chmod 755 "$services"
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  bash "$top/scripts/pg-cluster.sh" stop "$services/pg" || true
  rm -rf "$services"
}
trap cleanup EXIT

bash "$top/scripts/pg-cluster.sh" start "$services/pg" || exit 1
# shellcheck disable=SC1091
. "$services/pg/env"

display=
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$services/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"
echo "test: X server on $DISPLAY"

cd "$build" || exit 1
ctest --output-on-failure -j"$(nproc)" ${ZORV_CTEST_ARGS:-}
status=$?

# The whole suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (gcc, Debug), with the same services. Leaks are
# reported too, except those of Qt and system libraries in scripts/lsan.supp;
# their patterns need full stacks, hence the slow unwinder.
asan=${ZORV_ASAN_BUILD_DIR:-$top/build-asan}
asan_start=$(date +%s)
if cmake -S "$top" -B "$asan" -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_BENCHMARKS=OFF >/dev/null &&
   cmake --build "$asan" -j"$(nproc)"; then
  ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:abort_on_error=1 \
  LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$asan" --output-on-failure -j"$(nproc)" ${ZORV_CTEST_ARGS:-}
  asan_status=$?
else
  echo "test: the sanitizer build failed"
  asan_status=1
fi
echo "test: the sanitizer build and run took $(($(date +%s) - asan_start)) s"
[ "$status" -eq 0 ] && status=$asan_status
exit $status
