#!/usr/bin/env bash
# Each hostile speech model in the AI folder while a speech recording opens with transcription on
# open (the default): Varn stays up with the recording open, its message thread mostly idle, and
# quits cleanly with no crash report; so too with the tests' own model put where its header doesn't
# fit the slot's model. The tests' own model first, to show the drive reaches
# transcription: its words come back into the transcript cache.
set -u
varn="$(realpath "$1")"
varn_write_tiny_whisper="$(realpath "$2")"
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../../analysis/hostile"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
fail() { echo "$*"; exit 1; }
espeak-ng -w "$d/speech.wav" "Hello, this is the interview about the budget." || fail "espeak-ng failed"
# Two of the cores this may run on: the engine decodes on one thread a core, each spinning while it
# waits for the others, and on a machine busy with other work eight of them took minutes.
two_cores="$(for part in $(awk '/^Cpus_allowed_list/ { gsub(",", " ", $2); print $2 }' /proc/self/status); do
  if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
done | head -n 2 | paste -sd,)"

run() {
  local name="$1" p="$d/$1"
  . "$here/../../app/profile.sh"
  varn_profile "$p" answered
  export VARN_AI_DIR="$p/ai"
  mkdir -p "$VARN_AI_DIR/whisper"
  if [ "$name" = tiny ]; then
    "$varn_write_tiny_whisper" "$VARN_AI_DIR" >/dev/null || fail "couldn't write the tiny model"
  elif [ "$name" = tiny-with-4-heads ]; then
    # Fewer text heads than the word timing of the slot's model reads.
    "$varn_write_tiny_whisper" "$VARN_AI_DIR" >/dev/null || fail "couldn't write the tiny model"
    printf '\004\000\000\000' | dd of="$VARN_AI_DIR/whisper/ggml-base.en.bin" bs=1 seek=32 conv=notrunc 2>/dev/null
  elif [ "$name" = tiny-as-turbo ]; then
    # A valid model of another size in another model's slot.
    "$varn_write_tiny_whisper" "$VARN_AI_DIR" >/dev/null || fail "couldn't write the tiny model"
    mv "$VARN_AI_DIR/whisper/ggml-base.en.bin" "$VARN_AI_DIR/whisper/ggml-large-v3-turbo-q5_0.bin"
  else
    gunzip -c "$fixtures/$name" > "$VARN_AI_DIR/whisper/ggml-base.en.bin" || fail "couldn't unpack $name"
  fi
  xvfb-run -a -s "-screen 0 1280x800x24" sh "$here/../../under-openbox.sh" bash -c '
    taskset -c "$3" "$0" "$1" 2>/dev/null & pid=$!
    for i in $(seq 1 200); do xdotool search --name "speech.wav" >/dev/null 2>&1 && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    kill -0 $pid 2>/dev/null || { echo "Varn ended before its window showed"; exit 1; }
    xdotool search --name "speech.wav" >/dev/null 2>&1 || { echo "no window"; kill -9 $pid; exit 1; }
    # CPU ticks of the message thread (the process'"'"'s first) while transcription on open runs.
    ticks() { awk "{ print \$14 + \$15 }" /proc/$pid/task/$pid/stat; }
    # The test model: until its words are in the transcript cache; a hostile one: 4 s.
    before=$(ticks); t0=$(date +%s)
    if [ "$2" = tiny ]; then
      for i in $(seq 1 300); do [ -n "$(find "$(dirname "$VARN_AI_DIR")" -path "*Transcripts*" -name "*.json" 2>/dev/null)" ] && break; sleep 0.1; done
    else
      sleep 4
    fi
    after=$(ticks); seconds=$(( $(date +%s) - t0 + 1 ))
    kill -0 $pid 2>/dev/null || { echo "gone during transcription on open"; exit 1; }
    xdotool search --name "speech.wav" >/dev/null 2>&1 || { echo "the recording closed"; kill -9 $pid; exit 1; }
    hz=$(getconf CLK_TCK)
    [ $((2 * (after - before))) -lt $((seconds * hz)) ] || { echo "the message thread was busy for $((after - before)) ticks of $seconds s"; kill -9 $pid; exit 1; }
    kill -INT $pid
    for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
    kill -0 $pid 2>/dev/null && { echo "still running after the quit"; kill -9 $pid; exit 1; }
    wait $pid
  ' "$varn" "$d/speech.wav" "$name" "$two_cores" || fail "$name: Varn failed ($?)"
  [ ! -e "$p/state/Varn/Varn crash.txt" ] || fail "$name: a crash: $(cat "$p/state/Varn/Varn crash.txt")"
}

run tiny
[ -n "$(find "$d/tiny" -path "*Transcripts*" -name "*.json")" ] || fail "the tests' model made no transcript: $(find "$d/tiny" -type f)"
for f in "$fixtures"/whisper-*.bin.gz tiny-with-4-heads tiny-as-turbo; do
  run "$(basename "$f")"
done
exit 0
