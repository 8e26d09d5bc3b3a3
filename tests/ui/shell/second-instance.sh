#!/usr/bin/env bash
# A second start with a file hands the file to the running program and quits at once, without
# touching the log; a start in another profile runs on its own. Files are named as from a
# terminal, relative to where each start is (the second from a folder of its own), and a file
# named that isn't there is said to be missing.
set -u
varn="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
profile() { varn_profile "$d/$1" answered; }
unset VARN_AI_DIR
sox -n -r 44100 -c 1 -b 16 "$d/first.wav" synth 0.5 sine 440 || exit 1
sox -n -r 44100 -c 1 -b 16 "$d/second.wav" synth 0.5 sine 220 || exit 1
mkdir "$d/elsewhere"
profile one

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  varn="$0"; d="$1"
  # The first one runs until this script tells it to go, however slow the machine is.
  (cd "$d" && exec "$varn" first.wav) & pid=$!
  win=""
  for i in $(seq 1 300); do win="$(xdotool search --onlyvisible --name "^first" 2>/dev/null | head -1)"; [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || { echo "the first one showed no window for first.wav"; kill -9 $pid; exit 1; }
  log="$XDG_STATE_HOME/Varn/Varn.log"
  before="$(wc -c < "$log")"
  start=$(date +%s%N)
  (cd "$d/elsewhere" && timeout 10 "$varn" ../second.wav); rc=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ $rc -eq 0 ] || { echo "the second start exited with $rc"; kill -9 $pid; exit 1; }
  [ $took -lt 4000 ] || { echo "the second start took $took ms"; kill -9 $pid; exit 1; }
  kill -0 $pid 2>/dev/null || { echo "the first one is gone"; exit 1; }
  (cd "$d/elsewhere" && timeout 10 "$varn" missing.wav) || { echo "the start naming a missing file failed"; kill -9 $pid; exit 1; }
  missing=""
  for i in $(seq 1 100); do missing="$(xdotool search --onlyvisible --name "^Unable to Open" 2>/dev/null | head -1)"; [ -n "$missing" ] && break; sleep 0.1; done
  [ -n "$missing" ] || { echo "no word that missing.wav is missing"; kill -9 $pid; exit 1; }
  after="$(wc -c < "$log")"
  [ "$after" -ge "$before" ] || { echo "the second start truncated the log"; kill -9 $pid; exit 1; }
  # A start in a profile of its own is a program of its own, which this test stops.
  XDG_STATE_HOME="$d/other-state" XDG_CONFIG_HOME="$d/other-config" timeout 3 "$varn"; other=$?
  if [ $other -ne 124 ]; then
    echo "a start in another profile did not run on its own ($other)"
    # What it said of itself, for the next look: its log and any crash report.
    cat "$d/other-state/Varn/"* 2>/dev/null | tail -60
    kill -9 $pid; exit 1
  fi
  # Quit, as the user would, from the keyboard.
  xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+q
  for i in $(seq 1 150); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  if kill -0 $pid 2>/dev/null; then echo "the first one did not quit"; kill -9 $pid; exit 1; fi
  wait $pid
' "$varn" "$d"
rc=$?
[ $rc -eq 0 ] || { echo "Varn exited with $rc"; exit 1; }

recent="$(grep -o 'name="recentFiles" val="[^"]*"' "$XDG_CONFIG_HOME/Varn/Varn.settings")"
echo "$recent" | grep -q "$d/first.wav" || { echo "first.wav not recent: $recent"; exit 1; }
echo "$recent" | grep -q "$d/second.wav" || { echo "the handed-over second.wav was not opened: $recent"; exit 1; }
grep -q "ended unexpectedly" "$XDG_STATE_HOME/Varn/Varn.log" && { echo "the log reports a crash"; exit 1; }
exit 0
