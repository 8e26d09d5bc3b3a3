#!/usr/bin/env bash
# The program menu's last item quits, as on every Linux desktop: under openbox, a click on the
# first title of the menu bar opens the menu, the item above the first (the last) is Quit, and
# Return on it ends the program within 2 s and leaves no crash behind.
set -u
varn="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered
unset VARN_AI_DIR
sox -n -r 44100 -c 1 -b 16 "$d/tone.wav" synth 1 sine 440 || exit 1

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  varn="$0"; d="$1"
  openbox >/dev/null 2>&1 &
  "$varn" "$d/tone.wav" >/dev/null 2>&1 & pid=$!
  win=""
  for i in $(seq 1 300); do win="$(xdotool search --onlyvisible --name "^tone" 2>/dev/null | head -1)"; [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || { echo "no window"; kill -9 $pid; exit 1; }
  sleep 1
  xdotool windowfocus --sync "$win" mousemove --window "$win" 30 10 click 1
  menu=""
  for i in $(seq 1 50); do menu="$(xdotool search --onlyvisible --name "^menu$" 2>/dev/null | head -1)"; [ -n "$menu" ] && break; sleep 0.1; done
  [ -n "$menu" ] || { echo "the first title opened no menu"; kill -9 $pid; exit 1; }
  start=$(date +%s%N)
  xdotool key Up key Return
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.02; done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if kill -0 $pid 2>/dev/null; then echo "still running 2 s after the last item of the program menu"; kill -9 $pid; exit 1; fi
  wait $pid; rc=$?
  [ $rc -eq 0 ] || { echo "Varn exited with $rc"; exit 1; }
  echo "quit in $took ms"
' "$varn" "$d" || exit 1
[ -z "$(ls "$XDG_STATE_HOME/Varn/"*crash* 2>/dev/null)" ] || { echo "a crash was left: $(ls "$XDG_STATE_HOME/Varn")"; exit 1; }
exit 0
