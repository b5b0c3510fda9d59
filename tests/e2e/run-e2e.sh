#!/bin/sh
# Runs the end-to-end driver: in a private network namespace when possible (so the
# stand-in's port 80 cannot clash with anything else on the machine), under a virtual
# X server, inside a D-Bus session. Arguments: the driver, then its own arguments.
set -eu
if [ "${CUSPIRA_E2E_IN_NETNS:-}" != 1 ] && command -v unshare >/dev/null 2>&1 &&
   unshare --net true 2>/dev/null; then
  exec unshare --net -- env CUSPIRA_E2E_IN_NETNS=1 sh -c \
    'ip link set lo up 2>/dev/null || ifconfig lo up 2>/dev/null || true; exec "$0" "$@"' \
    "$0" "$@"
fi
# -noreset: the server must not reset when a test closes its last connection.
exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" dbus-run-session -- "$@"
