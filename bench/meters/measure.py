#!/usr/bin/python3
"""Measures a running application's meters: measure.py PID APP_LOG PING_LOG SITE_LOG (see run)."""
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

pid, log_path, ping_log, site_log = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
tick = os.sysconf("SC_CLK_TCK")


def call(dest, path, iface, method, args=None):
    return bus.call_sync(dest, path, iface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


def prop(item, name):
    return call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)))[0]


def find(item_id):
    try:
        names = call("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
                     GLib.Variant("(ss)", ("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")))[0]
    except GLib.Error:
        return None
    for name in names:
        try:
            if prop(name, "Id") == item_id:
                return name
        except GLib.Error:
            pass
    return None


def wait(predicate, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def cpu_seconds():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick  # utime + stime of the process itself


def rss_kib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def count(text):
    with open(log_path, errors="replace") as f:
        return f.read().count(text)


if not wait(lambda: find("claude-usage") and find("pinger") and count("claude usage: updated") >= 1, 120):
    print("the items did not come up")
    sys.exit(1)
usage = find("claude-usage")

# 1. The pinger at 500 ms for 60 s, the usage meter idle.
time.sleep(5)
cpu0, t0 = cpu_seconds(), time.time()
time.sleep(60)
cpu1, t1 = cpu_seconds(), time.time()
share = 100.0 * (cpu1 - cpu0) / (t1 - t0)
running = most = runs = 0
with open(ping_log) as f:
    for line in f:
        if line.startswith("start"):
            running += 1
            runs += 1
            most = max(most, running)
        elif line.startswith("end"):
            running -= 1
print(f"pinger at 500 ms: {cpu1 - cpu0:.2f} s of CPU in {t1 - t0:.1f} s = {share:.2f}% of one core")
print(f"ping runs so far: {runs}, most at once: {most}")


# 2. 100 usage checks in a row, each started by "Refresh now".
def usage_requests():
    with open(site_log, errors="replace") as f:
        return f.read().count("/usage")


def refresh_and_wait():
    before = usage_requests()
    menu = prop(usage, "Menu")
    _, root = call(usage, menu, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])))
    for cid, props, _ in root[2]:
        if props.get("label") == "Refresh now":
            call(usage, menu, "com.canonical.dbusmenu", "Event",
                 GLib.Variant("(isvu)", (cid, "clicked", GLib.Variant("s", ""), 0)))
    if not wait(lambda: usage_requests() > before, 60):
        return False
    # The answer is one title piece: it is in and handled well within this pause, so the next
    # refresh finds the meter idle (a refresh during a check is ignored).
    time.sleep(0.4)
    return True


for _ in range(10):
    refresh_and_wait()
time.sleep(2)
rss0 = rss_kib()
started = time.time()
done = sum(1 for _ in range(100) if refresh_and_wait())
took = time.time() - started
time.sleep(2)
rss1 = rss_kib()
print(f"usage checks: {done} of 100 answered in {took:.1f} s; resident memory {rss0 / 1024:.1f} MiB -> "
      f"{rss1 / 1024:.1f} MiB, growth {(rss1 - rss0) / 1024:.2f} MiB")
sys.exit(0 if most <= 1 and done == 100 else 1)
