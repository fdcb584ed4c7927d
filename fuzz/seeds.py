#!/usr/bin/env python3
"""Writes the first seeds of every fuzzing target into SEEDS/<target>/ (scripts/fuzz --seed).

Seeds come from the test fixtures, the texts the unit tests feed the readers, real git output
of a small repository made here, and the benchmark's transcript generator (when its program is
given). libFuzzer then merges them into the kept corpora, keeping only inputs that add coverage.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
import warnings

# C++ escapes such as "\]" are no Python escapes; decoding them as text is what is wanted.
warnings.simplefilter("ignore", DeprecationWarning)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = sys.argv[1]
HISTORY = sys.argv[2] if len(sys.argv) > 2 else None


def put(target, data):
    if isinstance(data, str):
        data = data.encode()
    if len(data) > 65536:
        return
    folder = os.path.join(OUT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, hashlib.sha1(data).hexdigest()), "wb") as f:
        f.write(data)


def read(path):
    with open(os.path.join(ROOT, path), "rb") as f:
        return f.read()


def literals(path):
    """The string literals of a C++ test file, decoded."""
    text = read(path).decode()
    out = [m.group(1) for m in re.finditer(r'R"\((.*?)\)"', text, re.S)]
    for m in re.finditer(r'(?<![R\w])"((?:[^"\\\n]|\\.)*)"', text):
        try:
            out.append(bytes(m.group(1), "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8"))
        except (UnicodeDecodeError, UnicodeEncodeError):
            pass
    return out


def lines(data):
    return [l for l in data.split(b"\n") if l.strip()]


def test_files(folder):
    base = os.path.join(ROOT, "tests", folder)
    return [os.path.join("tests", folder, f) for f in sorted(os.listdir(base)) if f.endswith(".cpp")]


# Transcripts: the fixtures whole and line by line, and the generator's history.
for agent, prefix in (("claude", b"\x00\x07"), ("codex", b"\x01\x07")):
    folder = os.path.join("tests", "fixtures", "sessions", agent)
    for name in sorted(os.listdir(os.path.join(ROOT, folder))):
        if not name.endswith(".jsonl"):
            continue
        data = read(os.path.join(folder, name))
        put("transcript", prefix + data)
        for line in lines(data):
            put(agent + "_line", line)
        put("json_record", read(os.path.join(folder, name[:-1])))
if HISTORY:
    home = tempfile.mkdtemp()
    subprocess.run([HISTORY, home], check=True)
    for dirpath, _, files in os.walk(home):
        for name in files:
            if not name.endswith(".jsonl"):
                continue
            data = open(os.path.join(dirpath, name), "rb").read()
            agent = "codex" if "/.codex/" in dirpath else "claude"
            put("transcript", (b"\x01\x40" if agent == "codex" else b"\x00\x40") + data[:60000])
            for line in lines(data)[:200]:
                if len(line) < 8192:
                    put(agent + "_line", line)

# config.json and other records.
for name in sorted(os.listdir(os.path.join(ROOT, "tests", "fixtures", "config"))):
    data = read(os.path.join("tests", "fixtures", "config", name))
    put("config", data)
    put("json_record", data)
for path in test_files("config"):
    for text in literals(path):
        if text.lstrip().startswith("{"):
            put("config", text)

# Tracker texts.
for text in literals("tests/trackers/html_markdown_test.cpp"):
    if "<" in text or "&" in text:
        put("html_markdown", text)
for path in ("tests/trackers/adf_markdown_test.cpp", "tests/trackers/ticket_detail_test.cpp"):
    for text in literals(path):
        try:
            doc = json.loads(text)
        except ValueError:
            continue
        if isinstance(doc, (dict, list)):
            put("adf_markdown", text)
for text in literals("tests/trackers/comments_test.cpp"):
    put("markdown_ado", text)
put("html_markdown", "<h2>Section 1</h2><p>The login form keeps the old value and <b>must</b> clear it&nbsp;&mdash; see "
    "<a href=\"https://docs.test/guide\">the guide</a> &amp; the notes.</p>\n<ul><li>first <i>step</i><ul><li>nested "
    "item</li></ul></li><li>second step</li></ul>\n<table><tr><th>Field</th><th>Value</th></tr><tr><td>name</td><td>a "
    "&lt; b</td></tr></table>\n<div>Plain text with  several   spaces\nand a line break.<br></div>\n")

# Kit files.
for path in test_files("kit"):
    for text in literals(path):
        if text.startswith("---"):
            put("front_matter", text)
            put("rule_files", "\x03" + text)
        if '"skills"' in text:
            put("skill_locks", text)
put("skill_locks", json.dumps({"version": 1, "skills": {
    "pdf": {"source": "https://github.com/acme/skills.git", "sourceType": "github", "skillPath": "skills/pdf/SKILL.md"},
    "mine": {"source": "../../work/own/skills", "sourceType": "local", "skillPath": ".claude/skills/mine/SKILL.md"}}}))
put("rule_files", "\x00# Project rules\n\n- Run the tests before a commit.\r\n- Keep lines short.\n")
put("rule_files", "\x03---\ndescription: Style\nglobs: \"*.ts\"\nalwaysApply: false\n---\nUse tabs.\n")

# Git output of a small real repository.
repo = tempfile.mkdtemp()
env = dict(os.environ, GIT_AUTHOR_NAME="Dana", GIT_AUTHOR_EMAIL="dana@x.test", GIT_COMMITTER_NAME="Dana",
           GIT_COMMITTER_EMAIL="dana@x.test", GIT_CONFIG_GLOBAL="/dev/null")


def git(*args):
    return subprocess.run(["git", "-C", repo, *args], check=True, capture_output=True, env=env).stdout


git("init", "-q", "-b", "main")
os.makedirs(os.path.join(repo, "app"))
for name, text in (("a.txt", "one\ntwo\nthree\n"), ("app/index.js", "x\n"), ("old name.md", "moved\n")):
    open(os.path.join(repo, name), "w").write(text)
git("add", "-A")
git("commit", "-q", "-m", "First commit")
git("tag", "v1")
git("checkout", "-q", "-b", "feature")
open(os.path.join(repo, "a.txt"), "w").write("one\n2\nthree\nfour\n")
git("commit", "-q", "-am", "Second: edits")
git("checkout", "-q", "main")
git("merge", "-q", "--no-ff", "feature", "-m", "Merge feature")
git("mv", "old name.md", "new name.md")
open(os.path.join(repo, "bin.dat"), "wb").write(b"\x00\x01\x02")
open(os.path.join(repo, "untracked\tfile"), "w").write("u\n")
open(os.path.join(repo, "app/index.js"), "w").write("y\nz\n")
git("add", "bin.dat")
put("git_status", git("status", "--porcelain=v1", "-z", "--untracked-files=all"))
put("git_status", git("status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"))
log_format = "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e"
put("git_log", git("log", "--all", "--topo-order", "--decorate=full", log_format))
put("git_diff", git("diff", "--no-color", "--no-ext-diff", "--no-renames", "--numstat", "-z", "HEAD"))
put("git_diff", git("diff", "--no-color", "--no-ext-diff", "--numstat", "HEAD"))
put("git_diff", git("diff", "--no-color", "--no-ext-diff", "-U0", "HEAD", "--", "app/index.js"))
put("git_diff", git("diff", "--no-color", "--no-ext-diff", "-U0", "HEAD~1", "HEAD", "--", "a.txt"))

# The update manifest.
manifest = {"version": "1.4.0", "notes": "Fixes.", "pub_date": "2026-01-01T00:00:00Z", "min_version": "1.0.0",
            "platforms": {"linux-x86_64": {"url": "https://updates.test/harborkit-1.4.0", "size": 1048576,
                                           "sha256": "ab" * 32}}}
put("update_manifest", json.dumps(manifest).encode() + b"\x00" + b"A" * 86 + b"==\x00" +
    b"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=")
for text in literals("tests/meters/update_check_test.cpp"):
    if "platforms" in text:
        put("update_manifest", text)
