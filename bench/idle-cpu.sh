#!/usr/bin/env bash
# CPU use of the idle program with its main window shown, in percent of one core: the program's own
# process, and the program with every process it started (the browser engine's helpers). The program
# runs for days: the goal is at most 1 %.
#   bench/idle-cpu.sh [SETTLE_SECONDS [MEASURE_SECONDS]]     (defaults 15 and 30; at least 20 measured)
# Runs build/korvane on a virtual display of its own unless DISPLAY is set.
set -euo pipefail
cd "$(dirname "$0")/.."
settle=${1:-15}
measure=${2:-30}
program="$PWD/build/korvane"
[ "$measure" -ge 20 ] || { echo "idle-cpu: measure for at least 20 seconds" >&2; exit 2; }
[ -x "$program" ] || { echo "idle-cpu: build the program first (scripts/build)" >&2; exit 2; }

if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/with-display bash "$0" "$settle" "$measure"
fi
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

ticks_per_second=$(getconf CLK_TCK)

# utime + stime of one process, in clock ticks; nothing when it has gone.
process_ticks() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  # The command name in parentheses may hold spaces: split only what follows its closing parenthesis,
  # which starts at field 3 (state); utime and stime are fields 14 and 15.
  read -ra fields <<<"${stat##*) }"
  echo $((fields[11] + fields[12]))
}

# The process and all its descendants, one id a line.
process_tree() {
  local ids=("$1") i=0 children
  while [ $i -lt ${#ids[@]} ]; do
    read -ra children <<<"$(cat /proc/"${ids[$i]}"/task/*/children 2>/dev/null)"
    ids+=("${children[@]}")
    i=$((i + 1))
  done
  printf '%s\n' "${ids[@]}"
}

# Ticks of each listed process that still runs, as "id ticks" lines.
tree_ticks() {
  local id
  for id in "$@"; do echo "$id $(process_ticks "$id")"; done
}

workdir=$(mktemp -d)
mkdir "$workdir/tupian"
(cd "$workdir" && exec "$program") >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -rf "$workdir"' EXIT

sleep "$settle"
kill -0 $pid 2>/dev/null || { echo "idle-cpu: the program ended during start-up" >&2; exit 1; }
xdotool search --onlyvisible --pid $pid --name '^Korvane' >/dev/null ||
  { echo "idle-cpu: the main window is not shown" >&2; exit 1; }
declare -A before
mapfile -t tree < <(process_tree $pid)
while read -r id ticks; do [ -z "$ticks" ] || before[$id]=$ticks; done < <(tree_ticks "${tree[@]}")
start_ns=$(date +%s%N)
sleep "$measure"
end_ns=$(date +%s%N)
# A helper started during the measurement counts from zero; one that ended is left out.
own_ticks=0
tree_ticks_used=0
processes=0
while read -r id ticks; do
  [ -n "$ticks" ] || continue
  used=$((ticks - ${before[$id]:-0}))
  processes=$((processes + 1))
  tree_ticks_used=$((tree_ticks_used + used))
  [ "$id" != "$pid" ] || own_ticks=$used
done < <(mapfile -t tree < <(process_tree $pid); tree_ticks "${tree[@]}")

percent() {
  awk -v ticks="$1" -v hz="$ticks_per_second" -v ns="$((end_ns - start_ns))" \
    'BEGIN { printf "%.2f", 100 * ticks / hz / (ns / 1e9) }'
}
echo "Idle CPU over ${measure} s with the main window shown, percent of one core:"
echo "  korvane process alone:        $(percent $own_ticks)"
echo "  with its helpers ($processes processes): $(percent $tree_ticks_used)"
