#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer with AddressSanitizer and UBSan.
# Usage: scripts/fuzz.sh <target> [seconds]     (targets: the files of fuzz/targets/)
#        scripts/fuzz.sh --list
# Builds in build-fuzz/ with clang (installed when missing). Starts from the
# kept corpus fuzz/corpus/<target>/; new inputs go to build-fuzz/corpus/<target>/,
# so the kept corpus only grows by hand. A failing input is written to
# build-fuzz/crashes/<target>/; copy it into fuzz/corpus/<target>/ once fixed.
# VO_FUZZ_TIMEOUT: the seconds one input may take before it counts as a hang (30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_FUZZ_BUILD_DIR:-$root/build-fuzz}

if [[ ${1:-} == --list || $# -lt 1 ]]; then
    ls "$root/fuzz/targets" | sed 's/\.cpp$//'
    [[ $# -ge 1 ]] && exit 0 || exit 2
fi
target=$1
seconds=${2:-60}
if [[ ! -f $root/fuzz/targets/$target.cpp ]]; then
    echo "no fuzz target '$target'; targets:" >&2
    ls "$root/fuzz/targets" | sed 's/\.cpp$//' >&2
    exit 2
fi

bash "$root/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    $sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev
fi

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVO_FUZZ=ON -DVO_BUILD_TESTS=OFF -DVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "${VO_JOBS:-$(nproc)}" --target "vo_fuzz_$target"

work=$build/corpus/$target
crashes=$build/crashes/$target
mkdir -p "$work" "$crashes"
export QT_QPA_PLATFORM=offscreen
runtime=$(mktemp -d /tmp/vo-runtime.XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
trap 'rm -rf "$runtime"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/fuzz/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/fuzz/vo_fuzz_$target" -max_total_time="$seconds" -timeout="${VO_FUZZ_TIMEOUT:-30}" -rss_limit_mb=2560 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$root/fuzz/corpus/$target"
