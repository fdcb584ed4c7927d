#!/usr/bin/env bash
# run_desktop_test.sh HARBORKIT DESKTOP_CHECK ARTIFACTS WM_CHECK TRAY_HOST
#
# Runs the application on a private X server (xvfb-run) inside a private session bus
# (dbus-run-session), with a private HOME, an unlocked gnome-keyring, a status-notifier
# watcher and a tray host (TRAY_HOST, a stand-in for a panel), none of which touches the
# user's own desktop:
#   1. harborkit itself starts, picks the desktop host and creates its windows; with no tray
#      at all it opens the canvas at start and says how to reach it; a watcher alone shows
#      nothing and the log says so, a tray host then shows the item; a second launch hands over
#      to it and ends; SIGTERM, with the sessions watcher at work, ends it through its own exit
#      (status 0, "quitting on Terminated");
#   2. under a window manager (openbox), as a user's desktop runs it: the default launcher
#      shortcut, which the window manager holds, is told in the tray tooltip until it works;
#      the see-through launcher draws in WebKit's default (accelerated compositing) mode; a
#      tray Activate opens the popover every time another window has just taken the focus;
#      Quit in the tray menu ends the application and logs why; WM_CHECK opens the popover
#      and the launcher 20 times each and clicks inside them with the pointer;
#   3. desktop_check runs the application again and checks it from a second thread (windows,
#      bridge, tray, shortcut, keyring, pictures).
# WebKit runs in its default drawing mode throughout, as on a user's desktop.
# Every check prints "ok - …" or "not ok - …"; pictures and logs go to ARTIFACTS.
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  if [ $# -ne 5 ]; then
    echo "usage: run_desktop_test.sh HARBORKIT DESKTOP_CHECK ARTIFACTS WM_CHECK TRAY_HOST" >&2
    exit 2
  fi
  missing=()
  for tool in xvfb-run xauth dbus-run-session gnome-keyring-daemon status-notifier-watcher xdotool gdbus import convert \
    openbox xmessage xprop setxkbmap; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if ((${#missing[@]})); then
    echo "not ok - the desktop test cannot run: ${missing[*]} missing (scripts/setup installs them)"
    exit 1
  fi
  artifacts=$3
  mkdir -p "$artifacts" && rm -f "$artifacts"/*.png "$artifacts"/*.log
  root=$(mktemp -d "${TMPDIR:-/tmp}/harborkit-desktop-XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/config" "$root/cache" "$root/data" "$root/state" "$root/run"
  chmod 700 "$root/run"
  export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_DATA_HOME=$root/data
  export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run TMPDIR=$root
  unset WAYLAND_DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
  # GTK and WebKit keep caches until the process ends on purpose; they are not our leaks.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$(cd "$(dirname "$0")" && pwd)/ubsan.supp"
  export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1
  unset WEBKIT_DISABLE_COMPOSITING_MODE
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside "$1" "$2" "$3" "$4" "$5"
  exit $?
fi

harborkit=$2 check=$3 artifacts=$4 wm_check=$5 tray_host=$6
failed=0
say() { # ok|fail, text
  if [ "$1" = ok ]; then echo "ok - $2"; else echo "not ok - $2"; failed=$((failed + 1)); fi
}

# The keyboard a user has: the standard US keymap, where Shift with Alt is still Shift and Alt.
if setxkbmap us 2>"$artifacts/setxkbmap.log"; then say ok "the display has the standard US keymap"; else
  say fail "setxkbmap us failed (see setxkbmap.log)"; fi

# The keyring: a fresh login keyring, unlocked with a throwaway password.
if keyring=$(printf 'desktop-check' | gnome-keyring-daemon --unlock --components=secrets 2>"$artifacts/keyring.log"); then
  while IFS= read -r line; do
    [[ "$line" == *=* ]] && export "${line?}"
  done <<<"$keyring"
  say ok "gnome-keyring runs unlocked"
else
  say fail "gnome-keyring could not be started (see keyring.log)"
fi

has_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true
}
wait_log() { # file, text, tenths of a second
  for _ in $(seq "$3"); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  grep -qF "$2" "$1" 2>/dev/null
}

# 1. The binary itself, first with no tray at all, then with a watcher that comes later. A
# Claude Code transcript keeps the sessions watcher busy with a session.
mkdir -p "$HOME/.claude/projects/-p" "$HOME/p"
printf '{"type":"user","cwd":"%s","timestamp":"%s","message":{"role":"user","content":"Explain the build"}}\n' \
  "$HOME/p" "$(date -u +%Y-%m-%dT%H:%M:%S.000Z)" >"$HOME/.claude/projects/-p/s1.jsonl"
"$harborkit" >"$artifacts/harborkit.out" 2>"$artifacts/harborkit.log" &
app=$!
if wait_log "$artifacts/harborkit.log" "windows at launch: main, popover, launcher" 600; then
  say ok "harborkit starts and creates main, popover and launcher"
else
  say fail "harborkit did not log its windows (see harborkit.log)"
fi
if grep -q "is running at http" "$artifacts/harborkit.out"; then say fail "harborkit picked the browser host on a display"; else
  say ok "harborkit picks the desktop host on a display"; fi
if wait_log "$artifacts/harborkit.log" "tray: no status-notifier watcher and no system tray" 50; then
  say ok "without any tray harborkit logs it and runs on"
else
  say fail "harborkit did not report the missing tray"
fi
# Nothing else would show that it runs: the canvas opens at start and says how to reach it.
if wait_log "$artifacts/harborkit.log" "tray: no tray shows the icon; opening the canvas" 100 &&
  wait_log "$artifacts/harborkit.log" "window: main shown" 100; then
  say ok "without any tray the canvas opens at start"
  # A picture of it, with its note on how to reach the application, once the page has drawn.
  wait_log "$artifacts/harborkit.log" "window: main on screen" 100 && sleep 2
  import -window root "$artifacts/no-tray-canvas.png"
else
  say fail "without any tray nothing opened at start (see harborkit.log)"
fi

# The tray watcher, as a panel would run it; the running copy registers when it appears. A
# watcher alone shows nothing: the log must not say the item is shown until a host comes.
status-notifier-watcher >"$artifacts/watcher.log" 2>&1 &
watcher=$!
for _ in $(seq 100); do has_owner org.kde.StatusNotifierWatcher && break; sleep 0.1; done
if has_owner org.kde.StatusNotifierWatcher; then say ok "the status-notifier watcher is on the bus"; else
  say fail "the status-notifier watcher did not appear on the bus (see watcher.log)"; fi
if wait_log "$artifacts/harborkit.log" "tray: the status-notifier watcher took the item, but no tray shows it" 100 &&
  ! grep -qF "tray: shown through the status-notifier watcher" "$artifacts/harborkit.log"; then
  say ok "a watcher with no tray host is logged as showing nothing"
else
  say fail "with a watcher but no tray host the log does not tell the truth (see harborkit.log)"
fi
"$tray_host" >"$artifacts/tray-host.out" 2>"$artifacts/tray-host.log" &
tray=$!
wait_log "$artifacts/tray-host.out" "registered" 100 || say fail "the tray host did not register (see tray-host.log)"
if wait_log "$artifacts/harborkit.log" "tray: shown through the status-notifier watcher" 100; then
  say ok "a tray host that appears later shows the item"
else
  say fail "the tray item was not shown when a tray host came"
fi

if second=$(timeout 30 "$harborkit" 2>>"$artifacts/second-launch.log") && [[ "$second" == *"already running"* ]]; then
  say ok "a second launch hands over to the running copy and ends"
else
  say fail "a second launch did not hand over: $second"
fi
if wait_log "$artifacts/harborkit.log" "a second launch asked for the main window" 50; then
  say ok "the running copy heard the second launch"
else
  say fail "the running copy did not hear the second launch"
fi
if wait_log "$artifacts/harborkit.log" "sessions: 1 Claude Code and 0 Codex sessions" 100; then
  say ok "the sessions watcher has read the transcript"
else
  say fail "the sessions watcher did not report the transcript (see harborkit.log)"
fi
kill -TERM "$app" 2>/dev/null
wait "$app"
code=$?
if [ $code -eq 0 ]; then say ok "SIGTERM ends harborkit with status 0"; else say fail "harborkit ended with status $code"; fi
if grep -qF "quitting on Terminated" "$artifacts/harborkit.log"; then
  say ok "SIGTERM is logged as the cause of the quit"
else
  say fail "no \"quitting on Terminated\" line in harborkit.log"
fi

# 2. Under a window manager, as a user's desktop runs it.
"$(dirname "$0")/window_manager_checks.sh" "$harborkit" "$artifacts" "$wm_check" || failed=$((failed + $?))

# --browser picks the browser host even on a display.
"$harborkit" --browser >"$artifacts/browser.out" 2>"$artifacts/browser.log" &
browser=$!
if wait_log "$artifacts/browser.out" "Harborkit Voza is running at http://127.0.0.1:" 600; then
  say ok "harborkit --browser serves the browser host on a display"
else
  say fail "harborkit --browser did not print its address (see browser.log)"
fi
kill -TERM "$browser" 2>/dev/null
wait "$browser" 2>/dev/null

# 2. The checks from inside.
"$check" "$artifacts" 2>"$artifacts/desktop-check.log"
code=$?
[ $code -eq 0 ] || failed=$((failed + 1))

kill "$tray" "$watcher" 2>/dev/null
wait "$tray" "$watcher" 2>/dev/null
echo "desktop test: $failed part(s) failed; artefacts in $artifacts"
[ $failed -eq 0 ]
