#!/usr/bin/env bash
# window_manager_checks.sh HARBORKIT ARTIFACTS WM_CHECK
#
# Part of the desktop test (run_desktop_test.sh runs it on its private display and bus, with
# the status-notifier watcher and a tray host up): harborkit under openbox, as a user's
# desktop runs it.
#   - openbox holds Alt+Space (its window menu), the default launcher shortcut: the tray
#     tooltip says so, and says nothing once the shortcut works;
#   - the see-through launcher draws in WebKit's default mode: its field is dark and shows
#     what is typed, not an unpainted grey area;
#   - a tray Activate opens the popover every time another window has just taken the focus;
#   - Quit in the tray menu ends harborkit with status 0 and logs the cause;
#   - WM_CHECK opens the popover and the launcher 20 times each right after another
#     application took the focus, requiring every open to stay, and clicks inside them with
#     the pointer, requiring each click to act (wm_check.cpp).
# Prints "ok - …" / "not ok - …"; the exit status is the number of failed checks.
set -uo pipefail
harborkit=$1 artifacts=$2 wm_check=$3
failed=0
say() {
  if [ "$1" = ok ]; then echo "ok - $2"; else echo "not ok - $2"; failed=$((failed + 1)); fi
}
wait_log() { # file, text, tenths of a second
  for _ in $(seq "$3"); do
    grep -qF "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  grep -qF "$2" "$1" 2>/dev/null
}
count() { grep -cF "$2" "$1" 2>/dev/null || true; }
# Waits until the file holds more than N lines with the text.
wait_count() { # file, text, n, tenths of a second
  for _ in $(seq "$4"); do
    [ "$(count "$1" "$2")" -gt "$3" ] && return 0
    sleep 0.05
  done
  [ "$(count "$1" "$2")" -gt "$3" ]
}

log=$artifacts/wm-harborkit.log
config=$XDG_CONFIG_HOME/com.plumwick.qz.harborkit-next/config.json
# The checks after these ones expect the configuration as it was.
cp "$config" "$artifacts/config-before-wm.json"
trap 'cp "$artifacts/config-before-wm.json" "$config"' EXIT
openbox >"$artifacts/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

"$harborkit" >"$artifacts/wm-harborkit.out" 2>"$log" &
app=$!
if wait_log "$log" "tray: shown through the status-notifier watcher" 600; then
  say ok "under openbox harborkit starts and shows its tray item"
else
  say fail "under openbox harborkit did not show its tray item (see wm-harborkit.log)"
fi
item=$(gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems |
  grep -o "org.kde.StatusNotifierItem-$app-1")
tooltip() {
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierItem ToolTip 2>&1
}

# The window manager holds Alt+Space: the tray tooltip tells it.
tip=$(tooltip)
if [[ "$tip" == *"Open the launcher: Another app is already using Alt+Space, so it does nothing here."* ]]; then
  say ok "the tray tooltip tells that the launcher shortcut is held by another program"
else
  say fail "the tray tooltip does not tell the launcher shortcut's problem: $tip"
fi

# Another key for the launcher: the shortcut works and the tooltip is plain again.
# An empty menu keeps the launcher short, so WebKit resizes its surface as the page fits it.
printf '{"items": [], "launcher": {"enabled": true, "shortcut": "Ctrl+Alt+L"}}\n' >"$config.new"
mv "$config.new" "$config"
if wait_log "$log" "shortcuts: open the launcher with Ctrl+Alt+L" 100; then
  tip=$(tooltip)
  if [[ "$tip" == *"'Harborkit Voza', 'Harborkit Voza')"* ]]; then
    say ok "once the launcher shortcut works the tooltip is plain again"
  else
    say fail "the tooltip still tells a problem: $tip"
  fi
else
  say fail "the new launcher shortcut was not registered (see wm-harborkit.log)"
fi

# The launcher, see-through, in WebKit's default drawing mode, over the canvas (a second
# launch shows it): its field is drawn dark and shows what is typed.
timeout 30 "$harborkit" >/dev/null 2>>"$artifacts/wm-second-launch.log"
wait_log "$log" "window: main shown" 100 || say fail "a second launch did not show the canvas"
sleep 2
shown=$(count "$log" "window: launcher shown")
xdotool key --delay 100 ctrl+alt+l
if wait_count "$log" "window: launcher shown" "$shown" 100; then
  sleep 2
  xdotool type --delay 50 "hello"
  sleep 2
  import -window root "$artifacts/wm-launcher.png"
  # The launcher has the focus once it is open.
  geometry=$(xdotool getactivewindow getwindowgeometry --shell 2>/dev/null)
  eval "$geometry"
  if [ -n "${WIDTH:-}" ]; then
    band=$(convert "$artifacts/wm-launcher.png" -crop "${WIDTH}x50+${X}+${Y}" +repage -colorspace Gray \
      -format "%[fx:mean]" info: 2>/dev/null)
    if awk -v m="$band" 'BEGIN { exit !(m < 0.4) }'; then
      say ok "the launcher's field is drawn (dark, brightness $band) in WebKit's default mode"
    else
      say fail "the launcher's field is an unpainted area (brightness $band; see wm-launcher.png)"
    fi
  else
    say fail "the launcher window was not found on screen"
  fi
  xdotool key Escape
else
  say fail "the launcher shortcut did not open the launcher"
fi

# The canvas keys with Shift that Settings › Shortcuts offers, pressed as a user presses them
# under the window manager with the standard keymap. Each press shows, focuses or hides the
# canvas, so each one adds a line about the main window to the log.
main_moves() { grep -cE "window: main (shown|hidden|focused)$" "$log" || true; }
presses=0 fired=0
for pair in "Alt+Shift+D alt+shift+d" "Alt+Shift+C alt+shift+c" "Ctrl+Shift+D ctrl+shift+d" "Shift+F9 shift+F9"; do
  shortcut=${pair% *} keys=${pair#* }
  printf '{"items": [], "launcher": {"enabled": true, "shortcut": "Ctrl+Alt+L"}, "canvas": {"shortcut": "%s"}}\n' \
    "$shortcut" >"$config.new"
  mv "$config.new" "$config"
  if ! wait_log "$log" "shortcuts: show or hide the canvas with $shortcut" 100; then
    say fail "$shortcut was not registered for the canvas (see wm-harborkit.log)"
    continue
  fi
  for _ in 1 2; do
    before=$(main_moves)
    presses=$((presses + 1))
    xdotool key --delay 100 "$keys"
    for _ in $(seq 100); do [ "$(main_moves)" -gt "$before" ] && break; sleep 0.1; done
    [ "$(main_moves)" -gt "$before" ] && fired=$((fired + 1))
  done
done
echo "# shortcuts under openbox: $fired of $presses Shift presses acted"
if [ "$presses" -eq 8 ] && [ "$fired" -eq 8 ]; then
  say ok "under openbox every Shift shortcut for the canvas acts on each press ($fired of $presses)"
else
  say fail "under openbox the Shift shortcuts for the canvas acted on $fired of $presses presses"
fi

# Another window takes the focus from the open popover (which hides), then the tray is
# clicked at once: every click opens the popover.
xmessage -geometry 300x80+40+700 "another window" &
other=$!
other_id=$(xdotool search --sync --name '^xmessage$' | head -n 1)
opened=0 clicks=0
for round in 1 2 3 4 5 6 7 8; do
  shown=$(count "$log" "window: popover shown")
  hidden=$(count "$log" "window: popover hidden")
  # Openbox may refuse a pager's activation request (xdotool sends no fresh timestamp) while
  # the popover holds the focus, so the focus is also set directly, as a program taking it
  # does. Ask again until the popover has hidden (from the second round on, when it is
  # open). A round where the other window never took the focus makes no click: it would only
  # close the open popover, which is what a click on it must do.
  moved=0
  for _ in 1 2 3 4 5; do
    xdotool windowactivate --sync "$other_id" 2>/dev/null
    xdotool windowfocus --sync "$other_id" 2>/dev/null
    if [ "$round" -eq 1 ] || wait_count "$log" "window: popover hidden" "$hidden" 20; then moved=1; break; fi
  done
  [ "$moved" -eq 1 ] || continue
  # The window manager may still be settling the focus it just moved; a click 200 ms later is
  # well inside the 350 ms in which a click used to be taken for the one that hid the popover.
  sleep 0.2
  clicks=$((clicks + 1))
  gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 1200 12 >/dev/null 2>&1
  if wait_count "$log" "window: popover shown" "$shown" 100; then opened=$((opened + 1)); fi
done
# Every round counts: a round whose popover did not hide when the other window took the focus
# is a fault too (the popover was open without the focus, or did not hear it go).
if [ "$clicks" -eq 8 ] && [ "$opened" -eq 8 ]; then
  say ok "a tray Activate right after another window took the focus opens the popover ($opened of $clicks)"
else
  say fail "a tray Activate right after another window took the focus opened the popover $opened times in $clicks of 8 rounds"
fi
kill "$other" 2>/dev/null
wait "$other" 2>/dev/null

# Quit in the tray menu: the menu's own item, clicked over dbusmenu as a panel does.
quit_id=$(gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout \
  -- 0 -1 '[]' | grep -oE "\(([0-9]+), \{[^}]*'label': <'Quit Harborkit Voza'>" | grep -oE '^\([0-9]+' | tr -d '(')
if [ -n "$quit_id" ]; then
  gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event \
    -- "$quit_id" clicked '<0>' 0 >/dev/null
  for _ in $(seq 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then
    say fail "Quit in the tray menu did not end harborkit"
    kill -KILL "$app"
  fi
  wait "$app"
  code=$?
  if [ $code -eq 0 ] && grep -qF "quitting on the tray menu's Quit" "$log"; then
    say ok "Quit in the tray menu ends harborkit with status 0 and logs its cause"
  else
    say fail "after Quit in the tray menu: status $code, cause logged: $(grep -c "quitting on" "$log")"
  fi
else
  say fail "the tray menu has no Quit item over dbusmenu"
  kill -TERM "$app"
  wait "$app"
fi

# The popover and the launcher, opened again and again and clicked inside with the pointer,
# with another application's window to take the focus between opens.
xmessage -geometry 300x80+40+700 "another window" &
other=$!
xdotool search --sync --name '^xmessage$' >/dev/null
"$wm_check" "$artifacts" 2>"$artifacts/wm-check.log"
code=$?
[ $code -eq 0 ] || failed=$((failed + code))
kill "$other" 2>/dev/null
wait "$other" 2>/dev/null

kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
# The focus may have been left on a window that is gone, where key presses are lost; the
# checks after these ones press keys with no window manager, so it goes back to the root.
root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
xdotool windowfocus "$root" 2>/dev/null
exit "$failed"
