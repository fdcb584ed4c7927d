#!/usr/bin/env bash
# run_meters_test.sh HARBORKIT ARTIFACTS
#
# The meters on a real (virtual) desktop: a private X server (xvfb-run) inside a private
# session bus (dbus-run-session) with a status-notifier watcher, a private HOME, the fake
# Claude site (fake_claude.py) as the usage meter's origin and the fake ping program as `ping`.
# meters_check.py then reads and drives the usage and pinger items over D-Bus as a tray host
# would. Every check prints "ok - …" or "not ok - …"; logs go to ARTIFACTS.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--inside" ]; then
  if [ $# -ne 2 ]; then
    echo "usage: run_meters_test.sh HARBORKIT ARTIFACTS" >&2
    exit 2
  fi
  artifacts=$2
  mkdir -p "$artifacts" && rm -f "$artifacts"/meters-*.log
  root=$(mktemp -d "${TMPDIR:-/tmp}/harborkit-meters-XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/config" "$root/cache" "$root/data" "$root/state" "$root/run" "$root/bin"
  chmod 700 "$root/run"
  export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_DATA_HOME=$root/data
  export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run TMPDIR=$root
  unset WAYLAND_DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$here/ubsan.supp"
  export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside "$1" "$2" "$root"
  exit $?
fi

harborkit=$2 artifacts=$3 root=$4
failed=0

status-notifier-watcher >"$artifacts/meters-watcher.log" 2>&1 &
watcher=$!

echo signed-in >"$root/claude-mode"
echo time >"$root/ping-mode"
/usr/bin/python3 "$here/fake_claude.py" "$root/claude-port" "$root/claude-mode" >"$artifacts/meters-claude.log" 2>&1 &
site=$!
for _ in $(seq 100); do [ -s "$root/claude-port" ] && break; sleep 0.1; done

ln -s "$here/../fakes/fake-ping" "$root/bin/ping"
export PATH="$root/bin:$PATH" FAKE_PING_MODE_FILE="$root/ping-mode"
config_dir="$XDG_CONFIG_HOME/com.plumwick.qz.harborkit-next"
mkdir -p "$config_dir" && chmod 700 "$config_dir"
cat >"$config_dir/config.json" <<JSON
{
  "items": [],
  "pinger": {"enabled": true, "url": "https://example.com/", "pingInterval": 500},
  "claudeUsage": {"enabled": true, "displayMetric": "five_hour", "compact": false, "pollIntervalMs": 60000, "orgId": ""}
}
JSON

HARBORKIT_CLAUDE_ORIGIN="http://127.0.0.1:$(cat "$root/claude-port")" "$harborkit" >"$artifacts/meters-app.log" 2>&1 &
app=$!

/usr/bin/python3 "$here/meters_check.py" "$artifacts/meters-app.log" "$config_dir/config.json" "$root/claude-mode" \
  "$root/ping-mode" "$artifacts/meters-claude.log"
failed=$?

# A watcher that restarts (a panel coming back) gets all three items registered again.
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
status-notifier-watcher >>"$artifacts/meters-watcher.log" 2>&1 &
watcher=$!
listed=0
for _ in $(seq 100); do
  listed=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems \
    2>/dev/null | grep -o "org.kde.StatusNotifierItem-" | wc -l)
  [ "$listed" -ge 3 ] && break
  sleep 0.1
done
if [ "$listed" -eq 3 ]; then
  echo "ok - a restarted watcher lists the main, usage and pinger items again"
else
  echo "not ok - a restarted watcher lists $listed items, not 3"
  gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems
  failed=$((failed + 1))
fi

kill -TERM "$app" 2>/dev/null
wait "$app" 2>/dev/null
kill "$site" "$watcher" 2>/dev/null
echo "$failed failed"
exit $((failed > 0))
