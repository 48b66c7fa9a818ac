#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Usage: scripts/test.sh [extra ctest arguments]
#   VO_JOBS=n           parallel build and test jobs (default: all processors)
#   VO_BUILD_DIR=dir    build folder (default: build/, or the sanitizer's own folder)
#   VO_SANITIZE=thread  build and test under ThreadSanitizer in build-tsan/
#   VO_SANITIZE=address build and test under AddressSanitizer and UBSan in build-asan/
#   VO_UNITY=ON         compile the targets of cmake/unity.cmake in batches: less than
#                       half their cold build's CPU time (.ci/run sets it), but an edit
#                       then recompiles its whole batch, so a developer's build leaves it off
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sanitize=${VO_SANITIZE:-}
sanflags=
case "$sanitize" in
    "") default_build=$root/build ;;
    thread)
        default_build=$root/build-tsan
        sanflags="-fsanitize=thread"
        ;;
    address)
        default_build=$root/build-asan
        sanflags="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
        ;;
    *)
        echo "VO_SANITIZE must be 'thread' or 'address', not '$sanitize'" >&2
        exit 2
        ;;
esac
build=${VO_BUILD_DIR:-$default_build}

bash "$root/scripts/install-deps.sh"

# Share the compile cache between the developer's tree and CI's fresh clone.
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=true

unity=${VO_UNITY:-OFF}
case "$unity" in
    ON|OFF) ;;
    *)
        echo "VO_UNITY must be 'ON' or 'OFF', not '$unity'" >&2
        exit 2
        ;;
esac
cmake_args=(-S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DVO_UNITY=$unity")
if [ -n "$sanflags" ]; then
    cmake_args+=("-DCMAKE_C_FLAGS=$sanflags -fno-omit-frame-pointer"
                 "-DCMAKE_CXX_FLAGS=$sanflags -fno-omit-frame-pointer"
                 "-DCMAKE_EXE_LINKER_FLAGS=$sanflags"
                 "-DCMAKE_SHARED_LINKER_FLAGS=$sanflags")
fi
cmake "${cmake_args[@]}"
jobs=${VO_JOBS:-$(nproc)}
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
runtime=$(mktemp -d /tmp/vo-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$runtime"' EXIT
# A sanitizer finding fails the test that made it, with the stacks to show why.
# The C library's time-zone setup guards itself with a lock ThreadSanitizer cannot
# see: its reports there are not ours.
printf 'race:tzset_internal\n' > "$runtime/tsan.supp"
# Qt is not built for ThreadSanitizer and its locks are futexes it cannot see: the
# allocations and copies Qt makes under them (its posted events, the pool its
# painter hands image fills to) look unordered. Calls into the sanitizer made from
# a library that is not instrumented are left out; this program's own accesses
# are all still checked. Their frames in Qt carry no names, so no suppression
# line could single them out.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$runtime/tsan.supp}
# The web engine's browser threads keep allocations until the process ends; a
# leak whose allocation was made inside the engine's own library is not ours.
# The system's font configuration library keeps its caches until the process
# ends too (the web engine and the text drawing load fonts through it).
# Qt's PDF view registers a touch-scroll gesture recogniser with Qt's gesture
# manager in its own constructor, which is never freed.
printf 'leak:libQt6WebEngineCore\nleak:libfontconfig\nleak:QScroller::grabGesture\n' > "$runtime/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$runtime/lsan.supp}
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1 detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1 print_stacktrace=1}

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
