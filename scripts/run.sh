#!/bin/sh
# Installs what is missing, builds and runs the program.
#
#   scripts/run.sh               # the end-to-end build against the local stand-in web app
#   scripts/run.sh --production  # the production build against the real web app
#
# Without a display ($DISPLAY empty) the program runs on a virtual X server inside a
# private D-Bus session for RUN_SECONDS seconds (default 15); a screenshot of the screen
# is saved to $SCREENSHOT (default <build dir>/screenshot.png) and the program is stopped.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-run}
mode=e2e
case "${1:-}" in
  --production) mode=production ;;
  "") ;;
  *) echo "usage: $0 [--production]" >&2; exit 2 ;;
esac

"$root/scripts/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
if [ "$mode" = production ]; then
  program="$build/src/lib/cuspira-desktop"
  cmake --build "$build" -j "$(nproc)" --target cuspira-desktop
else
  program="$build/src/lib/cuspira-desktop-e2e"
  cmake --build "$build" -j "$(nproc)" --target cuspira-desktop-e2e cuspira-standin \
    cuspira_launcher_stub
fi

standin_pid=""
stop_standin() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap stop_standin EXIT INT TERM

if [ "$mode" = e2e ]; then
  standin="$build/tests/e2e/cuspira-standin"
  if [ -x "$standin" ]; then
    # The demo web app on loopback port 80 (app.cuspira.localhost and friends).
    "$standin" --demo --log-dir "$build/standin-log" &
    standin_pid=$!
    sleep 1
  else
    echo "run: no stand-in web app at $standin; the page will fail to load" >&2
  fi
fi

if [ -n "${DISPLAY:-}" ]; then
  "$program"
  exit $?
fi

shot=${SCREENSHOT:-$build/screenshot.png}
seconds=${RUN_SECONDS:-15}
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- sh -c '
  "$1" &
  pid=$!
  sleep "$2"
  import -window root "$3" && echo "run: screenshot saved to $3"
  xwininfo -root -tree | grep -i "\"Cuspira\"" || true
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit 0
' run "$program" "$seconds" "$shot"
