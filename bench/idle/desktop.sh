#!/usr/bin/env bash
# desktop.sh HARBORKIT FRAME_PROBE [HISTORY_HOME]
#
# The desktop host as users run it: the release binary on a private X server (Xvfb) under
# openbox, in a private session bus and home, with WebKit in its default (accelerated
# compositing, software GL) mode. Nothing here touches the user's own desktop. It prints:
#   - the first open of the canvas at start, watched for BENCH_OPEN_SECONDS (30 by default) (no tray runs, so the canvas opens by itself):
#     from exec to the window on screen, to its first painted frame and to its full layout,
#     and how long it showed an unfinished picture (frame_probe);
#   - the launcher's first open, timed the same way from its shortcut, and the popover's from
#     a click on the tray item;
#   - the CPU time of the application and its WebKit processes as a share of one core over
#     BENCH_SECONDS (60 by default) of idle with the canvas shown, then while ten Claude Code
#     transcripts grow (each gets a line twice a second);
#   - the memory (PSS) of each of those processes, and the growth of their sum over
#     BENCH_GROWTH_SECONDS (300 by default) of idle, with the memory by process every
#     BENCH_SAMPLE_SECONDS of it when that is set (a long run shows which process grows).
# HISTORY_HOME, when given, is a home with a generated history (.claude, .codex, work) that
# is copied in; the ten growing transcripts come on top of it.
set -uo pipefail

if [ "${1:-}" != "--inside" ]; then
  if [ $# -lt 2 ]; then
    echo "usage: desktop.sh HARBORKIT FRAME_PROBE [HISTORY_HOME]" >&2
    exit 2
  fi
  for tool in xvfb-run dbus-run-session openbox xdotool xprop gdbus; do
    command -v "$tool" >/dev/null || { echo "desktop.sh: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
  done
  root=$(mktemp -d "${TMPDIR:-/tmp}/harborkit-desktop-bench-XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root"/{home,config,cache,data,state,run}
  chmod 700 "$root/run"
  if [ -n "${3:-}" ]; then cp -r "$3"/. "$root/home/"; fi
  export HOME=$root/home XDG_CONFIG_HOME=$root/config XDG_CACHE_HOME=$root/cache XDG_DATA_HOME=$root/data
  export XDG_STATE_HOME=$root/state XDG_RUNTIME_DIR=$root/run TMPDIR=$root
  unset WAYLAND_DISPLAY GDK_BACKEND DBUS_SESSION_BUS_ADDRESS WEBKIT_DISABLE_COMPOSITING_MODE
  export NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inside "$1" "$2"
  exit $?
fi

harborkit=$2 probe=$3
seconds=${BENCH_SECONDS:-60}
growth=${BENCH_GROWTH_SECONDS:-300}
# Memory by process every this many seconds of the growth stretch (0: only at its ends).
sample=${BENCH_SAMPLE_SECONDS:-0}
# The canvas must have settled within this stretch after exec (a loaded machine needs more).
open_seconds=${BENCH_OPEN_SECONDS:-30}
log=$TMPDIR/harborkit.log
config=$XDG_CONFIG_HOME/com.plumwick.qz.harborkit-next/config.json
now_ms() { date +%s%3N; }
wait_log() { # text, tenths of a second
  for _ in $(seq "$2"); do grep -qF "$1" "$log" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# The application and every process below it (its WebKit processes, through bwrap or not).
family() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for child in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$child"); done
    i=$((i + 1))
  done
  echo "${pids[@]}"
}
ticks() { # "pid name ticks" for each process of the family (user and system clock ticks)
  for p in $(family "$1"); do
    read -r -a f <<<"$(sed 's/^.*) //' /proc/"$p"/stat 2>/dev/null)"
    [ ${#f[@]} -gt 13 ] && echo "$p $(name_of "$p") $((f[11] + f[12]))"
  done
}
cpu_from() { # pid: marks the start of a CPU measurement of the family
  ticks "$1" >"$TMPDIR/ticks0"
  now_ms >"$TMPDIR/ticks0-at"
}
cpu_since() { # pid: the family's CPU since cpu_from as a percentage of one core, then by process
  local hz w0 w1
  hz=$(getconf CLK_TCK)
  ticks "$1" >"$TMPDIR/ticks1"; w1=$(now_ms); w0=$(cat "$TMPDIR/ticks0-at")
  awk -v hz="$hz" -v w="$((w1 - w0))" 'NR == FNR { t0[$1] = $3; next }
    { d = $3 - t0[$1]; all += d; part = part sprintf("%s%s %.2f%%", part == "" ? "" : ", ", $2, 100 * d / hz / (w / 1000)) }
    END { printf "%.2f%% (%s)", 100 * all / hz / (w / 1000), part }' "$TMPDIR/ticks0" "$TMPDIR/ticks1"
}
share() { # pid, seconds: the family's CPU over that many seconds from now
  cpu_from "$1"
  sleep "$2"
  cpu_since "$1"
}
# BENCH_KEEP names a folder that keeps the logs and pictures of the run.
keep() { # picture name
  [ -n "${BENCH_KEEP:-}" ] || return 0
  mkdir -p "$BENCH_KEEP" && import -window root "$BENCH_KEEP/$1.png" 2>/dev/null
  cp "$TMPDIR"/*.log "$TMPDIR"/*-open "$BENCH_KEEP"/ 2>/dev/null
}
pss_kb() { awk '/^Pss:/ { print $2 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
# Memory no other process shares: unlike PSS it does not drop when a second copy of the
# application (another run on the same machine) starts sharing its pages.
private_kb() { awk '/^Private_(Clean|Dirty):/ { kb += $2 } END { print kb + 0 }' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }
name_of() {
  local comm
  comm=$(cat /proc/"$1"/comm 2>/dev/null)
  echo "$comm"
}
memory() { # pid, label
  local total=0 private=0 parts=()
  for p in $(family "$1"); do
    local kb own name
    kb=$(pss_kb "$p"); own=$(private_kb "$p"); name=$(name_of "$p")
    [ -z "$kb" ] && continue
    case "$name" in bwrap|xdg-dbus-proxy) ;; *) parts+=("$name $((kb / 1024)) ($((own / 1024)) private)"); esac
    total=$((total + kb)); private=$((private + own))
  done
  echo "memory ($2): $((total / 1024)) MB PSS in all, $((private / 1024)) MB private; by process (MB): $(IFS=,; echo "${parts[*]}" | sed 's/,/, /g')"
  echo "$total" >"$TMPDIR/pss-total"
  echo "$private" >"$TMPDIR/private-total"
}

openbox >"$TMPDIR/openbox.log" 2>&1 &
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

# Ten sessions that will grow later, in folders of their own.
for i in $(seq 10); do
  mkdir -p "$HOME/.claude/projects/-grow-$i" "$HOME/grow-$i"
  printf '{"type":"user","cwd":"%s","timestamp":"%s","message":{"role":"user","content":"Keep working on part %d"}}\n' \
    "$HOME/grow-$i" "$(date -u +%Y-%m-%dT%H:%M:%S.000Z)" "$i" >"$HOME/.claude/projects/-grow-$i/s$i.jsonl"
done
mkdir -p "$(dirname "$config")"
# The launcher on a key openbox leaves alone (openbox holds Alt+Space).
printf '{"launcher": {"enabled": true, "shortcut": "Ctrl+Alt+L"}}\n' >"$config"

# A first run, as a user's first day: the welcome slides are put away (Escape twice), so the
# measured runs open on the canvas as every later day does.
"$harborkit" >/dev/null 2>"$log" &
app=$!
wait_log "window: main on screen" 600 && sleep 3
xdotool key Escape && sleep 0.5 && xdotool key Escape && sleep 1
kill -TERM "$app"; wait "$app"

echo "machine: $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) (other work slows every figure)"
# The canvas's first open, from exec.
"$probe" "$TMPDIR/start" "$((open_seconds * 1000))" >"$TMPDIR/main-open" &
probing=$!
sleep 0.3
now_ms >"$TMPDIR/start"
"$harborkit" >/dev/null 2>"$log" &
app=$!
wait "$probing"
read -r mapped first settled wrong <<<"$(awk '{ v[$1] = $2 } END { print v["mapped"], v["first_paint"], v["settled"], v["wrong"] }' "$TMPDIR/main-open")"
keep canvas
echo "canvas first open from exec: window on screen ${mapped} ms, first painted frame ${first} ms, full layout ${settled} ms; an unfinished picture showed for ${wrong} ms"

# The launcher's first open, from its key.
wait_log "shortcuts: open the launcher with Ctrl+Alt+L" 100
sleep 2
"$probe" "$TMPDIR/start" 6000 >"$TMPDIR/launcher-open" &
probing=$!
sleep 0.3
now_ms >"$TMPDIR/start"
xdotool key ctrl+alt+l
wait "$probing"
read -r mapped first settled wrong <<<"$(awk '{ v[$1] = $2 } END { print v["mapped"], v["first_paint"], v["settled"], v["wrong"] }' "$TMPDIR/launcher-open")"
keep launcher
echo "launcher first open from its key: on screen ${mapped} ms, first painted frame ${first} ms, final picture ${settled} ms; an unfinished picture showed for ${wrong} ms"
xdotool key Escape
sleep 3

# The popover's first open, from a click on the tray item (its Activate call; no tray shows
# the item here, but the item is on the bus all the same).
"$probe" "$TMPDIR/start" 6000 >"$TMPDIR/popover-open" &
probing=$!
sleep 0.3
now_ms >"$TMPDIR/start"
gdbus call --session --dest "org.kde.StatusNotifierItem-$app-1" --object-path /StatusNotifierItem \
  --method org.kde.StatusNotifierItem.Activate 1200 12 >/dev/null
wait "$probing"
read -r mapped first settled wrong <<<"$(awk '{ v[$1] = $2 } END { print v["mapped"], v["first_paint"], v["settled"], v["wrong"] }' "$TMPDIR/popover-open")"
keep popover
echo "popover first open from a tray click: on screen ${mapped} ms, first painted frame ${first} ms, final picture ${settled} ms; an unfinished picture showed for ${wrong} ms"
xdotool key Escape
sleep 3

echo "idle canvas, app and WebKit processes, ${seconds} s: $(share "$app" "$seconds") of one core (target at most 1%)"
memory "$app" "idle canvas"
before=$(cat "$TMPDIR/pss-total")

# Ten transcripts that grow as agents write them: a line twice a second each.
grow() {
  local i=$1 n=0
  while :; do
    n=$((n + 1))
    printf '{"type":"assistant","cwd":"%s","timestamp":"%s","message":{"role":"assistant","content":[{"type":"text","text":"Step %d: edited src/file-%d.ts"}]}}\n' \
      "$HOME/grow-$i" "$(date -u +%Y-%m-%dT%H:%M:%S.000Z)" "$n" "$n" >>"$HOME/.claude/projects/-grow-$i/s$i.jsonl"
    sleep 0.5
  done
}
writers=()
for i in $(seq 10); do grow "$i" & writers+=($!); done
sleep 2
echo "ten growing transcripts, ${seconds} s: $(share "$app" "$seconds") of one core (target at most 10%)"
kill "${writers[@]}" 2>/dev/null
wait "${writers[@]}" 2>/dev/null
memory "$app" "after the growing transcripts"

if [ "$growth" -gt 0 ]; then
  sleep 5
  memory "$app" "idle, start of the growth stretch" >/dev/null
  before=$(cat "$TMPDIR/pss-total") before_private=$(cat "$TMPDIR/private-total")
  cpu_from "$app"
  if [ "$sample" -gt 0 ]; then
    for ((at = sample; at < growth; at += sample)); do
      sleep "$sample"
      memory "$app" "idle, ${at} s in"
    done
    sleep $((growth - at + sample))
  else
    sleep "$growth"
  fi
  memory "$app" "idle, ${growth} s later"
  after=$(cat "$TMPDIR/pss-total") after_private=$(cat "$TMPDIR/private-total")
  echo "growth over ${growth} s of idle: $(((after - before) / 1024)) MB PSS, $(((after_private - before_private) / 1024)) MB private; idle CPU over the stretch: $(cpu_since "$app") of one core"
fi
keep end
kill -TERM "$app"
wait "$app"
