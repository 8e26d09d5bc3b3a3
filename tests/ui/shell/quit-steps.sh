# Sourced by the scripts that quit Varn or give it an audio server of their own.

# varn_jack_server NAME: a real JACK server with the dummy driver under JACK_DEFAULT_SERVER=NAME,
# up once it has made its socket; its process id in $jack. The caller stops it (varn_jack_stop).
varn_jack_server() {
  export JACK_DEFAULT_SERVER="$1" JACK_NO_AUDIO_RESERVATION=1
  /usr/bin/jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >/dev/null 2>&1 & jack=$!
  for i in $(seq 1 100); do ls /dev/shm/jack_"$JACK_DEFAULT_SERVER"* >/dev/null 2>&1 && break; sleep 0.1; done
}

# A stopped server is woken first, so that it ends and leaves JACK's registry as it found it.
varn_jack_stop() {
  kill -CONT $jack 2>/dev/null; kill -TERM $jack 2>/dev/null; wait $jack 2>/dev/null
}

# varn_key_ends WINDOW PID KEY NAME: the key to the window, then waits up to 6 s for the process to
# end; the milliseconds it took in $took. Fails (and kills the process) when it is still running.
varn_key_ends() {
  start=$(date +%s%N)
  xdotool windowfocus --sync "$1" key --clearmodifiers "$3"
  for i in $(seq 1 300); do kill -0 $2 2>/dev/null || break; sleep 0.02; done
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  if kill -0 $2 2>/dev/null; then echo "still running 6 s after $4"; kill -9 $2; return 1; fi
  return 0
}

# varn_ctrl_q WINDOW PID: Ctrl+Q to the window, as varn_key_ends.
varn_ctrl_q() {
  varn_key_ends "$1" "$2" ctrl+q Ctrl+Q
}

# varn_window TITLE PID: waits up to 30 s for a visible window whose title starts with TITLE; its
# id in $win. Fails (and kills the process) when none comes.
varn_window() {
  win=""
  for i in $(seq 1 300); do win="$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -1)"; [ -n "$win" ] && break; sleep 0.1; done
  [ -n "$win" ] || { echo "no window for $1"; kill -9 $2; return 1; }
}
