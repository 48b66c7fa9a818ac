#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
# Usage: scripts/test.sh [extra ctest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_BUILD_DIR:-$root/build}

bash "$root/scripts/install-deps.sh"

# Share the compile cache between the developer's tree and CI's fresh clone.
export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=true

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
jobs=${VO_JOBS:-$(nproc)}
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
runtime=$(mktemp -d /tmp/vo-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$runtime"' EXIT

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"
