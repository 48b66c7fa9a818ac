#!/usr/bin/env bash
# Runs the program against the demonstration hub on this machine: installs what is
# missing, builds, makes the demonstration map set, starts vo-demohub on a free
# loopback port and the program logged on as "demo" (or VO_DEMO_USER), with settings and data
# folders of its own. Closing the program stops the hub.
# Usage: scripts/run.sh [program options, e.g. --stall-probe FILE]   (VO_JOBS: build jobs; VO_DEMO_HOME: the demo's folders;
#   VO_DEMO_USER: the user logged on, demo (default), orgadmin or supervisor;
#   VO_DEMO_FLEET: vehicles of the demonstration fleet, 50 by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VO_BUILD_DIR:-$root/build}
demo=${VO_DEMO_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/vidadev-oruz-demo}
user=${VO_DEMO_USER:-demo}

bash "$root/scripts/install-deps.sh"

export CCACHE_BASEDIR=$root
export CCACHE_NOHASHDIR=true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${VO_JOBS:-$(nproc)}
targets=(vo-demohub)
targethelp=$(cmake --build "$build" --target help)
has_target() { grep -q "^$1:" <<<"$targethelp"; }
if has_target vidadev-oruz; then targets+=(vidadev-oruz); fi
if has_target vo-makemapset; then targets+=(vo-makemapset); fi
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"

hub=$build/src/vo-demohub
client=$build/src/vidadev-oruz
if [ ! -x "$client" ]; then
  echo "run: the program vidadev-oruz is not built yet (no src/shell/main.cpp)" >&2
  exit 1
fi

# The demo's own XDG folders: the operator's own settings and data stay untouched.
export XDG_CONFIG_HOME=$demo/config XDG_DATA_HOME=$demo/data XDG_STATE_HOME=$demo/state XDG_CACHE_HOME=$demo/cache
mkdir -p "$XDG_CONFIG_HOME/Vidadev Oruz" "$XDG_DATA_HOME/Vidadev Oruz/Maps" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$demo/runtime
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The hub's passwords live in its settings file (owner only), made once with the
# demonstration defaults.
hubini=$demo/demohub.ini
if [ ! -f "$hubini" ]; then
  (umask 077 && printf '[Users]\ndemo=demo\nsupervisor=demo\norgadmin=demo\n' >"$hubini")
fi
# A user missing from an older settings file has the hub's default password, which
# the log-on dialog then asks for.
password=$(awk -F= -v u="$user" '/^\[/{s=$0} s=="[Users]" && $1==u{sub(/^[^=]*=/,""); print; exit}' "$hubini")

# The demonstration map set, dated as the hub announces it, so no map upgrade runs.
mapdate=$("$hub" --settings "$hubini" --print-map-date)
maptool=$(find "$build" -maxdepth 4 -type f -name vo-makemapset -perm -u+x -print -quit 2>/dev/null || true)
if [ -n "$maptool" ]; then
  "$maptool" "$XDG_DATA_HOME/Vidadev Oruz/Maps/DemoFleet" "$mapdate"
else
  echo "run: no map set builder (vo-makemapset) yet: the demonstration map set is skipped" >&2
fi

# The recorder's sample video files, for the video menu's converters.
"$hub" --write-samples "$demo/samples" >/dev/null || echo "run: the video samples were not written" >&2

# The hub on a free loopback port; it writes the client's connection settings
# once it listens.
hublog=$demo/demohub.log
fleet=${VO_DEMO_FLEET:-50}  # vehicles of the demonstration fleet
"$hub" --settings "$hubini" --port 0 --client-user "$user" --fleet-size "$fleet" \
  --siteadmin-store "$demo/demohub-siteadmin.db" \
  --client-settings "$XDG_CONFIG_HOME/Vidadev Oruz/Vidadev Oruz.ini" >"$hublog" 2>&1 &
hubpid=$!
trap 'kill "$hubpid" 2>/dev/null; wait "$hubpid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q 'listening on' "$hublog" && break
  if ! kill -0 "$hubpid" 2>/dev/null; then
    cat "$hublog" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q 'listening on' "$hublog"; then
  echo "run: the demonstration hub did not start" >&2
  exit 1
fi
echo "run: $(grep 'listening on' "$hublog")"

# The web engine refuses to start its sandbox for root: run as root (a fresh
# machine's set-up), the browser runs without it, and says so.
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  echo "run: running as root, so the web map's browser runs without its sandbox" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
VO_DEMO_PASSWORD=$password "$client" --demo-logon "$@"
