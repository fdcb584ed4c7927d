#!/usr/bin/env python3
"""A flood of slow git_status calls against the real binary in browser mode.

Usage: bench/git_status/flood.py <harborkit binary> [calls] [files]

Makes a repository of `files` tracked files (default 50,000) with changes, starts the binary
in a private home, sends `calls` git_status calls at once (default 300) over POST /invoke and,
while they run, samples the process's threads, its resident memory and the git processes it
started, and times a plain get_tasks. Then it sends SIGTERM with calls still in flight and
times the quit. Prints one line per figure.
"""
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request


def sh(cwd, line):
    subprocess.run(["sh", "-c", line], cwd=cwd, check=True, stdout=subprocess.DEVNULL)


def make_repo(root, files):
    repo = os.path.join(root, "big")
    os.makedirs(repo)
    folders = max(1, files // 100)
    sh(repo, f"git init -q && for d in $(seq 1 {folders}); do mkdir d$d; for f in $(seq 1 100); do "
             "echo $d $f > d$d/f$f; done; done && git add -A && "
             "git -c user.name=b -c user.email=b@b commit -qm first && "
             f"for d in $(seq 1 {folders}); do echo x >> d$d/f1; echo new > d$d/n; done")
    return repo


def children(pid):
    """Processes whose parent is pid, by name."""
    names = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid:
            names[name] = names.get(name, 0) + 1
    return names


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def main():
    binary = sys.argv[1]
    calls = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 50000
    with tempfile.TemporaryDirectory() as root:
        home = os.path.join(root, "home")
        runtime = os.path.join(root, "run")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        repo = make_repo(root, files)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_CACHE_HOME=os.path.join(root, "cache"), XDG_STATE_HOME=os.path.join(root, "state"),
                   XDG_RUNTIME_DIR=runtime)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        app = subprocess.Popen([binary, "--browser"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               text=True)
        address = None
        while address is None:
            line = app.stdout.readline()
            if not line:
                sys.exit("harborkit printed no address")
            address = re.search(r"http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32})", line)
        port, token = address.group(1), address.group(2)

        def invoke(cmd, args):
            body = json.dumps({"cmd": cmd, "args": args, "window": "main"}).encode()
            request = urllib.request.Request(f"http://127.0.0.1:{port}/invoke", data=body, method="POST",
                                             headers={"X-Harborkit-Token": token,
                                                      "Content-Type": "application/json"})
            try:
                with urllib.request.urlopen(request, timeout=600) as answer:
                    return json.loads(answer.read())
            except Exception as e:  # a refused or dropped connection counts as no answer
                return {"ok": False, "error": str(e)}

        time.sleep(2)
        idle_threads = len(os.listdir(f"/proc/{app.pid}/task"))
        idle_rss = rss_kib(app.pid)
        answered = []
        started = time.monotonic()

        def one():
            reply = invoke("git_status", {"cwd": repo})
            answered.append((time.monotonic() - started, reply.get("ok")))

        workers = [threading.Thread(target=one) for _ in range(calls)]
        for w in workers:
            w.start()
        most_threads = most_rss = most_git = 0
        slowest_tasks = 0.0
        sampling_until = time.monotonic() + 20
        while time.monotonic() < sampling_until and len(answered) < calls:
            most_threads = max(most_threads, len(os.listdir(f"/proc/{app.pid}/task")))
            most_rss = max(most_rss, rss_kib(app.pid))
            most_git = max(most_git, children(app.pid).get("git", 0))
            t = time.monotonic()
            invoke("get_tasks", {})
            slowest_tasks = max(slowest_tasks, time.monotonic() - t)
            time.sleep(0.2)
        in_flight = calls - len(answered)
        quit_at = time.monotonic()
        app.send_signal(signal.SIGTERM)
        code = app.wait(timeout=120)
        quit_took = time.monotonic() - quit_at
        time.sleep(0.5)
        left = subprocess.run(["pgrep", "-f", repo], capture_output=True, text=True).stdout.split()
        for w in workers:
            w.join(timeout=10)
        ok_in_20s = sum(1 for at, ok in answered if ok and at <= 20)
        print(f"calls: {calls} git_status on {files} files")
        print(f"threads: idle {idle_threads}, most {most_threads}")
        print(f"resident memory: idle {idle_rss // 1024} MB, most {most_rss // 1024} MB")
        print(f"git processes at once: most {most_git}")
        print(f"slowest get_tasks meanwhile: {slowest_tasks * 1000:.0f} ms")
        print(f"answered with success in the first 20 s: {ok_in_20s}")
        print(f"quit with {in_flight} calls in flight: exit {code} after {quit_took * 1000:.0f} ms; "
              f"processes left on the repository: {len(left)}")


if __name__ == "__main__":
    main()
