#!/usr/bin/python3
"""Checks the meters' menu-bar items over D-Bus, as a desktop's tray host sees them.

meters_check.py LOG CONFIG MODE_FILE PING_MODE_FILE CLAUDE_LOG: reads the items the status-notifier
watcher lists, their label, tooltip and menu (dbusmenu), and drives them: the usage item
through signed-in, error and signed-out answers of the fake Claude site, the sign-in window (its
offline page and Retry while the site is down, whose requests CLAUDE_LOG lists) and its provider pop-up (clicked with xdotool), "Hide Claude usage" and
the setting that brings it back; the pinger through the fake ping's answers and "Hide pinger".
Prints "ok - …" / "not ok - …" per check and exits with the number of failures.
"""
import json
import os
import subprocess
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

log_path, config_path, mode_file, ping_mode_file, claude_log = sys.argv[1:6]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
failed = 0


def say(ok, text):
    global failed
    print(("ok - " if ok else "not ok - ") + text, flush=True)
    if not ok:
        failed += 1


def call(dest, path, iface, method, args=None, reply=None):
    return bus.call_sync(dest, path, iface, method, args, reply, Gio.DBusCallFlags.NONE, 5000, None).unpack()


def items():
    try:
        value = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties",
                     "Get", GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")))
        return list(value[0])
    except GLib.Error:
        return []


def find_item(item_id):
    """The (bus name, object path) of the listed item whose Id is item_id, or None."""
    for entry in items():
        name, path = (entry.split("/", 1)[0], "/" + entry.split("/", 1)[1]) if "/" in entry else (entry, "/StatusNotifierItem")
        try:
            if prop((name, path), "Id") == item_id:
                return name, path
        except GLib.Error:
            continue
    return None


def prop(item, name):
    return call(item[0], item[1], "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))[0]


def layout(item):
    menu = prop(item, "Menu")
    _, root = call(item[0], menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
    out = []
    for child in root[2]:
        cid, props, _ = child
        if props.get("type") == "separator":
            out.append((cid, "---", None))
        else:
            state = props.get("toggle-state")
            out.append((cid, props.get("label", "").replace("__", "_"), state))
    return menu, out


def click(item, label):
    menu, entries = layout(item)
    for cid, text, _ in entries:
        if text == label:
            call(item[0], menu, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("s", ""), 0)))
            return True
    return False


def wait(predicate, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            if predicate():
                return True
        except GLib.Error:
            pass
        time.sleep(0.1)
    try:
        return bool(predicate())
    except GLib.Error:
        return False


def log_has(text):
    with open(log_path, errors="replace") as f:
        return text in f.read()


def edit_config(section, key, value):
    with open(config_path) as f:
        config = json.load(f)
    config[section][key] = value
    tmp = config_path + ".edit"
    with open(tmp, "w") as f:
        json.dump(config, f, indent=2)
    os.replace(tmp, config_path)


def set_mode(path, mode):
    with open(path, "w") as f:
        f.write(mode)


def xdotool(*args):
    """xdotool's output, or "" when it fails or takes longer than 20 s."""
    try:
        done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return ""
    return done.stdout.strip() if done.returncode == 0 else ""


def usage():
    return find_item("claude-usage")


def label_is(item_fn, text):
    item = item_fn()
    return item is not None and prop(item, "XAyatanaLabel") == text


# The usage item: signed in, the first check answers and the title shows the five-hour limit.
say(wait(lambda: usage() is not None), "the usage item is registered with the watcher beside the main one")
print("# the watcher lists: " + ", ".join(items()), flush=True)
say(wait(lambda: label_is(usage, "43% | 1d") or (usage() and prop(usage(), "XAyatanaLabel").startswith("43% |"))),
    "the usage item's label shows the five-hour limit")
item = usage()
if item:
    tooltip = prop(item, "ToolTip")
    say(tooltip[2].startswith("Claude usage: 43% |"), "the tooltip reads " + tooltip[2])
    _, entries = layout(item)
    texts = [t for _, t, _ in entries]
    # seven_day_omelette came without a percentage and is not the chosen limit: not listed.
    say(texts[0].startswith("5-hour: 43% |") and texts[1].startswith("7-day: 20% |") and texts[2] == "---",
        "the menu lists the limits with a percentage: " + " / ".join(texts[:3]))
    say(texts[-4:] == ["Refresh now", "---", "Compact", "Hide Claude usage"], "the menu ends with refresh, compact, hide")
    say(prop(item, "ItemIsMenu") is True, "the menu opens on a left click")
say(log_has("claude usage: checking via http://127.0.0.1:"), "the hidden page loaded the robots page")
say(log_has("claude usage: limits 5-hour 43% |"), "the limits line was logged")

# Compact from the menu: the label drops the reset time.
if item and click(item, "Compact"):
    say(wait(lambda: label_is(usage, "43%")), "Compact shortens the label to 43%")
    click(usage(), "Compact")

# An error answer: "Claude (!)" and the error line in the menu.
set_mode(mode_file, "error")
if usage():
    click(usage(), "Refresh now")
say(wait(lambda: label_is(usage, "Claude (!)")), "an HTTP error shows Claude (!)")
if usage():
    _, entries = layout(usage())
    texts = [t for _, t, _ in entries]
    say(texts[0].startswith("Error: HTTP 500 from /api/organizations/"), "the menu says " + texts[0])
    say("Sign in again\u2026" in texts, "the menu offers Sign in again…")

# Signed out: "Claude (sign in)".
set_mode(mode_file, "signed-out")
if usage():
    click(usage(), "Refresh now")
say(wait(lambda: label_is(usage, "Claude (sign in)"), 150), "a signed-out answer shows Claude (sign in)")

# The sign-in window while the site cannot be reached: its own page says so and offers Retry,
# which loads the sign-in page once the site answers again.
set_mode(mode_file, "down")
if usage():
    click(usage(), "Sign in to Claude\u2026")
say(wait(lambda: log_has("claude usage: sign-in window opened")), "Sign in to Claude… opens the sign-in window")
say(wait(lambda: log_has("window: claude-login could not load http://127.0.0.1:")), "the sign-in window's failed load is logged")
sign_in_window = xdotool("search", "--sync", "--onlyvisible", "--name", "^Sign in to Claude$")
say(bool(sign_in_window), "the sign-in window is on screen with its offline page")
logins = open(claude_log).read().count("fake-claude: /login")
set_mode(mode_file, "signed-out")
if sign_in_window:
    # The page's one link is Retry: the keyboard reaches it as a user's Tab does.
    for _ in range(10):
        xdotool("windowactivate", "--sync", sign_in_window.split()[0])
        xdotool("key", "--window", sign_in_window.split()[0], "Tab", "Return")
        if wait(lambda: open(claude_log).read().count("fake-claude: /login") > logins, 3):
            break
say(open(claude_log).read().count("fake-claude: /login") > logins, "Retry on the offline page loads the sign-in page")

# The sign-in window: its page sets the session cookie; the script reports the organisation.
# A click on its page opens the provider's pop-up, which asks for 520 × 380 at (60, 50).
if sign_in_window:
    # On a busy machine the page's button may not be drawn yet: click until the pop-up opens.
    for _ in range(30):
        xdotool("mousemove", "--window", sign_in_window.split()[0], "200", "300", "click", "1")
        if wait(lambda: log_has("window: claude-popup-0 created (sign-in pop-up)"), 2):
            break
popup_window = xdotool("search", "--sync", "--onlyvisible", "--name", r"^127\.0\.0\.1$")
say(wait(lambda: log_has("window: claude-popup-0 created (sign-in pop-up)")), "the click opened claude-popup-0")
geometry = xdotool("getwindowgeometry", popup_window.split()[0]) if popup_window else ""
say("Position: 60,50" in geometry and "Geometry: 520x380" in geometry,
    "the pop-up opens at the size and place its page asked for: " + " ".join(geometry.split()))
say(wait(lambda: log_has("claude usage: signed in")), "the sign-in window detected the sign-in")
say(wait(lambda: '"orgId": "0d9e2b9a-1111-4222-8333-444455556666"' in open(config_path).read()),
    "the organisation is saved in config.json")
say(wait(lambda: usage() is not None and prop(usage(), "XAyatanaLabel").startswith("43% |")),
    "after the sign-in the next check is good again")

# A reply in many title pieces.
set_mode(mode_file, "many")
if usage():
    click(usage(), "Refresh now")
say(wait(lambda: usage() is not None and len(layout(usage())[1]) > 60),
    "a reply of many title pieces lists every model limit")

# A usage answer slower than the limit: after 45 s the check fails with the no-answer text.
set_mode(mode_file, "slow")
if usage():
    click(usage(), "Refresh now")
say(wait(lambda: log_has("claude usage: 127.0.0.1 did not answer"), 90), "a slow site fails the check after 45 s")
if usage():
    _, entries = layout(usage())
    say(entries[0][1] == "Error: 127.0.0.1 did not answer", "the menu says " + entries[0][1])

# Hide, and the setting that brings the item back.
set_mode(mode_file, "signed-in")
if usage():
    click(usage(), "Hide Claude usage")
say(wait(lambda: usage() is None), "Hide Claude usage removes the item from the watcher")
say(wait(lambda: log_has("claude usage: hidden")), "the log says the usage item is hidden")
edit_config("claudeUsage", "enabled", True)
say(wait(lambda: usage() is not None), "claudeUsage.enabled true brings the item back")

# The pinger, through the fake ping program.
def pinger():
    return find_item("pinger")


say(wait(lambda: pinger() is not None), "the pinger item is registered")
say(wait(lambda: label_is(pinger, "13 ms\u2007\u2007")), "the pinger's label pads the latency with figure spaces")
if pinger():
    _, entries = layout(pinger())
    texts = [t for _, t, _ in entries]
    say(texts == ["Latency: 13 ms", "Target: example.com", "---", "Refresh now", "---", "Hide pinger"],
        "the pinger's menu: " + " / ".join(texts))

# A latency that changes on every ping: the label follows each one, while the menu tells the
# tray host at most once per 10 s, and brings it up to date when it is about to open.
signalled = []


def pump():
    while GLib.MainContext.default().iteration(False):
        pass


if pinger():
    owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                 GLib.Variant("(s)", (pinger()[0],)))[0]
    bus.signal_subscribe(owner, "com.canonical.dbusmenu", "LayoutUpdated", prop(pinger(), "Menu"), None,
                         Gio.DBusSignalFlags.NONE, lambda *args: signalled.append(args[5].unpack()[0]))
    labels = []

    def count_labels():
        pump()
        label = prop(pinger(), "XAyatanaLabel")
        if not labels or labels[-1] != label:
            labels.append(label)
        return len(labels) > 12

    started = time.time()
    set_mode(ping_mode_file, "varied")
    wait(count_labels, 120)
    elapsed = time.time() - started
    pump()
    say(len(labels) > 12 and len(signalled) <= 1 + elapsed / 10,
        "%d latencies shown in %.1f s sent %d menu updates (at most one per 10 s)" % (len(labels) - 1, elapsed, len(signalled)))
    set_mode(ping_mode_file, "time")
    say(wait(lambda: label_is(pinger, "13 ms\u2007\u2007")), "the label follows the latency back to 13 ms")
    menu = prop(pinger(), "Menu")
    (update,) = call(pinger()[0], menu, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)))
    pump()
    revision, root = call(pinger()[0], menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
    current = update or (signalled and max(signalled) >= revision)
    say(current and root[2][0][1].get("label") == "Latency: 13 ms",
        "the menu about to open is current: Latency: 13 ms, %s" % ("asked to read again" if update else "told before"))
set_mode(ping_mode_file, "fail")
say(wait(lambda: label_is(pinger, "Offline")), "a failed ping shows Offline")
say(wait(lambda: log_has("pinger: offline (Offline)")), "going offline is logged")
set_mode(ping_mode_file, "time")
if pinger():
    click(pinger(), "Hide pinger")
say(wait(lambda: pinger() is None), "Hide pinger removes the item")
say(wait(lambda: log_has("pinger: hidden")), "the log says the pinger is hidden")
edit_config("pinger", "enabled", True)
say(wait(lambda: pinger() is not None), "pinger.enabled true brings the pinger back")

sys.exit(failed)
