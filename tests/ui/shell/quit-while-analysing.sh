#!/usr/bin/env bash
# Quitting an hour-long document while it is analysed, on one core as a loaded machine gives it:
# ten quits at points spread over the analysis, by Ctrl+Q and by SIGTERM (a desktop logging out)
# in turn, each end the program within 2 s as a quit, kill no thread, leave no temporary file
# and no scratch folder, and the start after each asks nothing about a crash.
set -u
varn="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered
unset VARN_AI_DIR
export TMPDIR="$d/tmp"
mkdir -p "$TMPDIR"
# The first core this test may run on.
core=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')

# An hour of plucked chords: every stage of the analysis has work to do, the click search a
# candidate at every stroke, and the analysis on open a song to read.
for chord in "A2 E3 A3 C4" "F2 C3 F3 A3" "C3 G3 C4 E4" "G2 D3 G3 B3"; do
  set -- $chord
  sox -n -r 22050 -c 1 -b 16 "$d/chord-$1.wav" synth 0.5 pluck $1 pluck $2 pluck $3 pluck $4 || exit 1
done
sox "$d/chord-A2.wav" "$d/chord-A2.wav" "$d/chord-F2.wav" "$d/chord-F2.wav" \
    "$d/chord-C3.wav" "$d/chord-C3.wav" "$d/chord-G2.wav" "$d/chord-G2.wav" "$d/bars.wav" || exit 1
sox "$d/bars.wav" "$d/hour.wav" repeat 899 || exit 1
rm "$d"/chord-*.wav "$d/bars.wav"

export VARN_QUIT_STEPS="$(dirname "$0")/quit-steps.sh"
state="$d/state/Varn"
scratch="$d/cache/Varn/Varn Scratch"
n=0
for delay in 1 3 6 10 14 19 24 30 36 43; do
  n=$((n + 1))
  if [ $((n % 2)) -eq 1 ]; then how=ctrl+q; else how=TERM; fi
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    varn="$0"; d="$1"; delay="$2"; how="$3"; core="$4"
    . "$VARN_QUIT_STEPS"
    taskset -c "$core" "$varn" "$d/hour.wav" > "$d/run.txt" 2>&1 & pid=$!
    varn_window hour $pid || exit 1
    sleep "$delay"
    if [ "$how" = TERM ]; then
      start=$(date +%s%N)
      kill -TERM $pid
      for i in $(seq 1 300); do kill -0 $pid 2>/dev/null || break; sleep 0.02; done
      took=$(( ($(date +%s%N) - start) / 1000000 ))
      if kill -0 $pid 2>/dev/null; then echo "still running 6 s after SIGTERM"; kill -9 $pid; exit 1; fi
    else
      varn_ctrl_q "$win" $pid || exit 1
    fi
    wait $pid; rc=$?
    echo "$how after $delay s: ended $took ms after it, status $rc"
    [ $rc -eq 0 ] && [ $took -lt 2000 ]
  ' "$varn" "$d" "$delay" "$how" "$core" || exit 1

  if grep -E "killing thread|Assertion failure" "$d/run.txt"; then exit 1; fi
  if grep -E "ended unexpectedly|crashed" "$state/Varn.log"; then echo "run $n: the last run didn't end"; exit 1; fi
  leftover="$(ls -A "$TMPDIR"; ls -A "$scratch" 2>/dev/null)"
  if [ -n "$leftover" ]; then echo "run $n left: $leftover"; exit 1; fi
done

# What a killed save left beside a recent file goes at the next start, and what a save of another
# running Varn holds (a process holding its lock) stays.
touch "$d/.hour.wav.varn-saving"
flock --exclusive --no-fork "$d/.other.wav.varn-saving" sleep 60 & holder=$!
for i in $(seq 1 100); do flock --nonblock "$d/.other.wav.varn-saving" true 2>/dev/null || break; sleep 0.05; done

# The next start, quit at once by Ctrl+C in its terminal.
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  varn="$0"; d="$1"
  "$varn" > "$d/next.txt" 2>&1 & pid=$!
  for i in $(seq 1 300); do xdotool search --name "^Varn" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 2
  kill -INT $pid
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "the next start did not quit"; kill -9 $pid; exit 1; fi
' "$varn" "$d" || exit 1

kill $holder; wait $holder 2>/dev/null
[ ! -e "$d/.hour.wav.varn-saving" ] || { echo "a killed save's leftover stayed"; exit 1; }
[ -e "$d/.other.wav.varn-saving" ] || { echo "another save's sibling went"; exit 1; }
if grep -E "ended unexpectedly|crashed|Quit Unexpectedly" "$state/Varn.log"; then exit 1; fi
grep -q "SIGINT: quitting" "$state/Varn.log" || { echo "Ctrl+C was no quit"; exit 1; }
[ ! -e "$state/Varn crash.txt" ] || { echo "a crash file"; exit 1; }
exit 0
