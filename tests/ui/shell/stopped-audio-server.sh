#!/usr/bin/env bash
# A JACK server that accepts the connection and never answers (a real dummy server, stopped with
# SIGSTOP) holds no window back: the first one comes within a few seconds, on the offline device,
# says why, takes the server in once it answers, and the program quits cleanly.
set -u
varn="$1"
[ -x /usr/bin/jackd ] || { echo "no jackd: skipped"; exit 0; }
d="$(mktemp -d)"
. "$(dirname "$0")/quit-steps.sh"
varn_jack_server "varn-stopped-$$"
trap 'varn_jack_stop; rm -rf "$d"' EXIT
# Up, then it stops answering.
sleep 0.5
kill -STOP $jack
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  varn="$0"
  start=$(date +%s%N)
  "$varn" & pid=$!
  found=""
  for i in $(seq 1 300); do
    if xdotool search --name "^Varn" >/dev/null 2>&1; then found=1; break; fi
    sleep 0.05
  done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  [ -n "$found" ] || { echo "no window while the audio server does not answer"; kill -9 $pid; exit 1; }
  echo "first window after $took ms"
  [ $took -lt 5000 ] || { echo "the first window took $took ms"; kill -9 $pid; exit 1; }
  # Once the server answers, its devices are offered.
  sleep 1
  kill -CONT "$1"
  log="$XDG_STATE_HOME/Varn/Varn.log"
  for i in $(seq 1 100); do grep -q "The JACK server answers now" "$log" && break; sleep 0.1; done
  grep -q "The JACK server answers now" "$log" || { echo "the server answered and nothing took it in"; kill -9 $pid; exit 1; }
  kill -INT $pid
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "it did not quit"; kill -9 $pid; exit 1; fi
  wait $pid
' "$varn" "$jack" || exit 1

log="$d/state/Varn/Varn.log"
grep -q "Audio device: Offline" "$log" || { echo "not on the offline device:"; cat "$log"; exit 1; }
grep -q "The JACK audio server didn.t answer" "$log" || { echo "nothing said why:"; cat "$log"; exit 1; }
grep -q "Quit\." "$log" || { echo "no clean quit:"; cat "$log"; exit 1; }
exit 0
