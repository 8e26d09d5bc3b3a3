#!/usr/bin/env bash
# Ctrl+Q with an hour-long document whose content analysis runs: the program ends within 2 s,
# no thread is killed, and the next start asks nothing about a crash.
set -u
varn="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered
unset VARN_AI_DIR
# An hour of noise with a tone in it: every stage of the analysis has work to do.
sox -n -r 48000 -c 1 -b 16 "$d/hour.wav" synth 3600 pinknoise synth 3600 sine mix 440 vol 0.3 || exit 1

export VARN_QUIT_STEPS="$(dirname "$0")/quit-steps.sh"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  varn="$0"; d="$1"
  . "$VARN_QUIT_STEPS"
  "$varn" "$d/hour.wav" > "$d/first.txt" 2>&1 & pid=$!
  varn_window hour $pid || exit 1
  # Well into the analysis of the hour.
  sleep 6
  varn_ctrl_q "$win" $pid || exit 1
  wait $pid; rc=$?
  echo "ended $took ms after Ctrl+Q, status $rc"
  [ $rc -eq 0 ] || exit 1
  [ $took -lt 2000 ] || exit 1

  # The next start, quit at once.
  "$varn" > "$d/second.txt" 2>&1 & pid=$!
  for i in $(seq 1 300); do xdotool search --name "^Varn" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 2
  kill -INT $pid
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "the next start did not quit"; kill -9 $pid; exit 1; fi
' "$varn" "$d" || exit 1

state="$d/state/Varn"
if grep -E "killing thread|Assertion failure" "$d/first.txt" "$state/Varn (previous run).log"; then exit 1; fi
if grep -E "ended unexpectedly|crashed|Quit Unexpectedly" "$state/Varn.log"; then exit 1; fi
[ ! -e "$state/Varn crash.txt" ] || { echo "a crash file"; exit 1; }
exit 0
