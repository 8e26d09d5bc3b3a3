#!/usr/bin/env bash
# Ctrl+Q while the JACK server that Varn plays through stops answering (a real dummy server,
# stopped with SIGSTOP after Varn connected), and with one stopped before Varn started (in the
# notice that says so): the program ends within 2 s, kills no thread, and the next start asks
# nothing about a crash.
set -u
varn="$1"
[ -x /usr/bin/jackd ] || { echo "no jackd: skipped"; exit 0; }
d="$(mktemp -d)"
export VARN_QUIT_STEPS="$(dirname "$0")/quit-steps.sh"
. "$VARN_QUIT_STEPS"
varn_jack_server "varn-quit-$$"
trap 'varn_jack_stop; rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d" answered
# Varn plays through the server's own outputs.
sed -i 's|</PROPERTIES>|  <VALUE name="audioDeviceState" val="\&lt;DEVICESETUP deviceType=\&quot;JACK\&quot; audioOutputDeviceName=\&quot;system\&quot; audioDeviceRate=\&quot;48000\&quot; audioDeviceBufferSize=\&quot;512\&quot;/\&gt;"/>\n</PROPERTIES>|' \
    "$XDG_CONFIG_HOME/Varn/Varn.settings"
sox -n -r 48000 -c 1 -b 16 "$d/tone.wav" synth 5 sine 440 vol 0.3 || exit 1

xvfb-run -a -s "-screen 0 1280x800x24" "$(dirname "$0")/../../under-openbox.sh" bash -c '
  varn="$0"; d="$1"; jack="$2"
  . "$VARN_QUIT_STEPS"
  log="$XDG_STATE_HOME/Varn/Varn.log"
  # A loaded machine may keep the server from answering the first look at start-up; then Varn
  # starts on another device, and this starts it again.
  for attempt in 1 2 3; do
    "$varn" "$d/tone.wav" > "$d/first.txt" 2>&1 & pid=$!
    varn_window tone $pid || exit 1
    grep -q "Audio device: JACK" "$log" && break
    kill -INT $pid; wait $pid
    win=""
  done
  [ -n "$win" ] || { echo "never on the JACK device:"; cat "$log"; exit 1; }
  sleep 1
  kill -STOP "$jack"
  varn_ctrl_q "$win" $pid || exit 1
  wait $pid; rc=$?
  echo "ended $took ms after Ctrl+Q, status $rc"
  [ $rc -eq 0 ] || exit 1
  [ $took -lt 2000 ] || exit 1

  # The next start, with the server still stopped: Ctrl+Q in its notice.
  "$varn" "$d/tone.wav" > "$d/second.txt" 2>&1 & pid=$!
  varn_window "Audio Server Not Answering" $pid || exit 1
  sleep 0.3
  varn_ctrl_q "$win" $pid || exit 1
  wait $pid
  echo "ended $took ms after Ctrl+Q in the notice of a server stopped before the start"
  [ $took -lt 2000 ] || exit 1
' "$varn" "$d" "$jack" || exit 1

state="$d/state/Varn"
if grep -E "killing thread|Assertion failure" "$d/first.txt" "$d/second.txt" "$state/Varn (previous run).log" "$state/Varn.log"; then exit 1; fi
for run in "Varn (previous run).log" "Varn.log"; do
  grep -q "Quit\." "$state/$run" || { echo "no clean quit:"; cat "$state/$run"; exit 1; }
done
if grep -E "ended unexpectedly|crashed|Quit Unexpectedly" "$state/Varn.log"; then exit 1; fi
[ ! -e "$state/Varn crash.txt" ] || { echo "a crash file"; exit 1; }
exit 0
