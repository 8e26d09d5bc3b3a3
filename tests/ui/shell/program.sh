#!/usr/bin/env bash
# Starts Varn as a user would, in folders of its own, with two files on the command line (one
# with a space, plus a relative name that must be ignored) and two debug commands: loop playback
# on at 5 s, quit at 8 s. Takes a screenshot at 6 s; checks the exit, the saved option and the
# recent files. Then scans plug-ins headlessly twice.
set -u
varn="$1"
pictures="$2"
mkdir -p "$pictures"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered
unset VARN_AI_DIR
sox -n -r 44100 -c 2 -b 16 "$d/a b.wav" synth 1 sine 440 || exit 1
sox -n -r 44100 -c 2 -b 16 "$d/c.wav" synth 1 sine 220 || exit 1
cd "$d"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" "--debug-commands=UseLoopinPlayback,QuitVarn" "$1/a b.wav" "$1/c.wav" c.wav & pid=$!
  sleep 6
  import -window root "$2/shell-program.png"
  xdotool search --name "Varn" >/dev/null 2>&1 || echo "no window at 6 s"
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  if kill -0 $pid 2>/dev/null; then echo "still running after 26 s"; kill -9 $pid; exit 1; fi
  wait $pid
' "$varn" "$d" "$pictures"
rc=$?
[ $rc -eq 0 ] || { echo "Varn exited with $rc"; exit 1; }

settings="$d/config/Varn/Varn.settings"
[ -f "$settings" ] || { echo "no settings file"; exit 1; }
grep -q 'name="loopPlayback" val="1"' "$settings" || { echo "loopPlayback not on:"; grep loopPlayback "$settings"; exit 1; }
recent="$(grep -o 'name="recentFiles" val="[^"]*"' "$settings")"
echo "$recent" | grep -q "$d/a b.wav" || { echo "a b.wav not recent: $recent"; exit 1; }
echo "$recent" | grep -q "$d/c.wav" || { echo "c.wav not recent: $recent"; exit 1; }
lines="$(echo "$recent" | sed 's/&#10;/\n/g' | grep -c '\.wav')"
[ "$lines" -eq 2 ] || { echo "recent files should be exactly two: $recent"; exit 1; }

# Headless scan: no window, a report, the same count twice.
# The first scan runs with a watcher that looks for any window of the program while it works.
first="$(xvfb-run -a bash -c '
  "$0" --scan-plugins > "$1/scan.txt" & pid=$!
  while kill -0 $pid 2>/dev/null; do
    xdotool search --name "Varn" >/dev/null 2>&1 && echo "WINDOW SHOWN" >> "$1/scan-window.txt"
    sleep 0.1
  done
  wait $pid || exit 1
  cat "$1/scan.txt"
' "$varn" "$d")" || { echo "scan failed"; exit 1; }
[ -f "$d/scan-window.txt" ] && { echo "the headless scan showed a window"; exit 1; }
echo "$first" | grep -q '^Known plug-ins: [0-9]*$' || { echo "no count: $first"; exit 1; }
if [ -d /usr/lib/lv2/amp-swh.lv2 ]; then
  echo "$first" | grep -q '^LV2: ' || { echo "the first scan found no LV2 plug-in"; exit 1; }
fi
second="$(xvfb-run -a "$varn" --scan-plugins)" || { echo "second scan failed"; exit 1; }
n1="$(echo "$first" | grep '^Known plug-ins:')"
n2="$(echo "$second" | grep '^Known plug-ins:')"
[ "$n1" = "$n2" ] || { echo "counts differ: $n1 / $n2"; exit 1; }
if echo "$second" | grep -q '^LV2: '; then echo "second scan scanned again"; exit 1; fi
exit 0
