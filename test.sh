#!/usr/bin/env bash
# Installs what is missing, builds the suite with its tests and runs them all:
#   ./test.sh                 normal build, then a sanitizer build (ASan+UBSan),
#                             then each fuzz target for a few seconds (clang)
#   ./test.sh --no-sanitize   only the normal build
#   ./test.sh --no-fuzz       no fuzz targets (they run only in a full run)
#   VIDORA_FUZZ_SECONDS=N     seconds per fuzz target (default 3)
#   ./test.sh -R regex        only the tests whose name matches (passed to ctest)
#   VIDORA_JOBS=N ./test.sh   build and test with N jobs instead of one per core
# The services the tests need (Xvfb with a window manager, a PulseAudio daemon
# with a null sink, a session bus, the HTTP test server) are started here and
# stopped again by their process ids.
set -uo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"

sanitize=1
fuzz=1
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-sanitize) sanitize=0 ;;
    --no-fuzz) fuzz=0 ;;
    *) ctest_args+=("$1") ;;
  esac
  shift
done

"$top/.ci/install-deps.sh" || { echo "test.sh: installing packages failed" >&2; exit 1; }

jobs=${VIDORA_JOBS:-$(nproc)}
build() { # build <dir> <extra cmake args...>
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DVIDORA_WERROR=ON "$@" && cmake --build "$dir" -j "$jobs"
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null
  done
  [ -n "${runtime_dir:-}" ] && rm -rf "$runtime_dir"
}
trap cleanup EXIT

start_services() {
  runtime_dir=$(mktemp -d /tmp/vidora-test-XXXXXX)
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR="$runtime_dir"
  export HOME="$runtime_dir/home"
  mkdir -p "$HOME" "$runtime_dir/config" "$runtime_dir/data"
  export XDG_CONFIG_HOME="$runtime_dir/config" XDG_DATA_HOME="$runtime_dir/data"

  # A free X display number.
  local d=90
  while [ -e "/tmp/.X11-unix/X$d" ] || [ -e "/tmp/.X$d-lock" ]; do d=$((d + 1)); done
  Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >"$runtime_dir/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$d"
  # The ad ticker of every player a test starts asks a closed local port.
  export VIDORA_AD_HOST="${VIDORA_AD_HOST:-http://127.0.0.1:9/}"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$d" ] && break; sleep 0.1; done

  dbus-daemon --session --nofork --address="unix:path=$runtime_dir/bus" >"$runtime_dir/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime_dir/bus"

  openbox >"$runtime_dir/openbox.log" 2>&1 &
  pids+=($!)

  pulseaudio --daemonize=no -n --exit-idle-time=-1 --disable-shm=yes \
    --load="module-null-sink sink_name=test_null" --load=module-native-protocol-unix \
    >"$runtime_dir/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink test_null >/dev/null 2>&1 || true
}

start_http() { # start_http <build dir>
  local server="$1/tests/testhttpd"
  if [ -x "$server" ]; then
    local port=18080
    while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do port=$((port + 1)); done
    "$server" "$port" >"$runtime_dir/httpd.log" 2>&1 &
    http_pid=$!
    pids+=($http_pid)
    export VIDORA_TEST_HTTP="http://127.0.0.1:$port"
    for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done
  fi
}

stop_http() {
  if [ -n "${http_pid:-}" ]; then
    kill "$http_pid" 2>/dev/null
    wait "$http_pid" 2>/dev/null
    http_pid=""
  fi
}

status=0
build "$top/build" || { echo "test.sh: build failed" >&2; exit 1; }
start_services
start_http "$top/build"
ctest --test-dir "$top/build" --output-on-failure -j "$jobs" "${ctest_args[@]}" || status=1
stop_http

if [ "$sanitize" = 1 ]; then
  echo "== Sanitizer build (AddressSanitizer, UndefinedBehaviorSanitizer) =="
  build "$top/build-asan" -DVIDORA_SANITIZE=ON -DVIDORA_BENCH=OFF || { echo "test.sh: sanitizer build failed" >&2; exit 1; }
  start_http "$top/build-asan"
  # Leak reports from the GStreamer/Qt/fontconfig caches would drown real
  # faults; memory errors and undefined behaviour still fail the run.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs" -LE nosan "${ctest_args[@]}" || status=1
  stop_http
fi

# A short bounded run of every fuzz target, from its seeds each time (the
# README's development section has the longer run).
if [ "$sanitize" = 1 ] && [ "$fuzz" = 1 ] && [ ${#ctest_args[@]} -eq 0 ]; then
  echo "== Fuzz targets (libFuzzer with ASan and UBSan, ${VIDORA_FUZZ_SECONDS:-3} s each) =="
  CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DVIDORA_BENCH=OFF -DVIDORA_FUZZ=ON &&
    cmake --build "$top/build-fuzz" -j "$jobs" --target vidora_fuzz ||
    { echo "test.sh: fuzz build failed" >&2; exit 1; }
  rm -rf "$top/build-fuzz/fuzz-short"
  "$top/fuzz/run-fuzzers.sh" "$top/build-fuzz" "${VIDORA_FUZZ_SECONDS:-3}" "$top/build-fuzz/fuzz-short" ||
    status=1
fi

exit $status
