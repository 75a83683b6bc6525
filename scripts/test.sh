#!/usr/bin/env bash
# Builds Ambrel with its tests (installing missing Debian packages) and runs every test.
# AMBREL_SANITIZE=address,undefined builds and runs the suite under those sanitizers
# (in build-sanitize/); AMBREL_SANITIZE=thread builds and runs only the tests labelled
# "concurrency" (tests/CMakeLists.txt) under ThreadSanitizer (in build-tsan/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$root/build-tests"
args=(-DAMBREL_BUILD_TESTS=ON -DAMBREL_BUILD_BENCH=ON)
ctest_args=()
export QT_QPA_PLATFORM=offscreen

if [[ ${AMBREL_SANITIZE:-} == *thread* ]]; then
  build_dir="$root/build-tsan"
  args=(-DAMBREL_BUILD_TESTS=ON -DAMBREL_BUILD_BENCH=OFF "-DAMBREL_SANITIZE=$AMBREL_SANITIZE")
  # Tests start ffmpeg through QProcess from a process that already runs threads;
  # TSan would end them at the fork (die_after_fork) though the child only execs.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-"halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tests/tsan.supp"}
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build_dir" -G Ninja "${args[@]}"
  # Test names are their programs' target names.
  mapfile -t tests < <(ctest --test-dir "$build_dir" -N -L concurrency | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build "$build_dir" --parallel "$(nproc)" --target "${tests[@]}"
  ctest --test-dir "$build_dir" -L concurrency --output-on-failure --timeout 1200
  exit
fi

if [ -n "${AMBREL_SANITIZE:-}" ]; then
  build_dir="$root/build-sanitize"
  # The benchmarks are built by the plain suite; here they would only cost time.
  args=(-DAMBREL_BUILD_TESTS=ON -DAMBREL_BUILD_BENCH=OFF "-DAMBREL_SANITIZE=$AMBREL_SANITIZE")
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
fi
# The recorder's integration test runs its own PulseAudio server; the desktop
# integration test runs the desktop file's and the AppStream data's validators; the
# global shortcut and typing tests run their own X server, the portal test its own
# D-Bus daemon.
"$root/scripts/install-deps.sh" pulseaudio pulseaudio-utils desktop-file-utils appstream xvfb dbus-daemon
"$root/scripts/build.sh" "$build_dir" "${args[@]}"
# The tests wait on timers and child processes much of the time: one per core.
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 --parallel "$(nproc)"
