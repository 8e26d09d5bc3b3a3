#!/usr/bin/env bash
# Ctrl+Q in each modal window the program raises at start or on demand ends the program within
# 2 s (after the save question where a document is unsaved), logs no assertion, and the next
# start asks nothing about a crash. The window manager's close of the main window behind a
# modal window takes that one away with the documents. Optional second argument: one row's name.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${VARN_ROWS_DIR:-}" ]; then
  export VARN_ROWS_DIR="$(mktemp -d)"
  trap 'rm -rf "$VARN_ROWS_DIR"' EXIT
  xvfb-run -a -s "-screen 0 1280x800x24" "$here/../../under-openbox.sh" "$0" "$(realpath "$1")" "${2:-}"
  exit $?
fi

varn="$1"
only="${2:-}"
d="$VARN_ROWS_DIR"
. "$here/../../app/profile.sh"
. "$here/quit-steps.sh"
sox -n -r 48000 -c 1 -b 16 "$d/tone.wav" synth 5 sine 440 vol 0.3 || exit 1
head -c 4096 /dev/urandom > "$d/noise.wav"

# Each row: name, "answered" or "asks" (the usage question is still to come), the arguments
# (files are in the test's folder), the title the modal window's name starts with, and what is
# done once it is up:
#   quit   Ctrl+Q in it; the program ends within 2 s
#   save   Ctrl+Q in it; it goes and a new save question comes, then Don't Save, and the program
#          ends within 2 s
#   close  the window manager closes the main window; within 2 s no window of the program shows
rows=(
  "chooser|answered||Open Audio File|quit"
  "crash|answered|tone.wav|Varn Quit Unexpectedly|quit"
  "usage|asks|tone.wav|Usage Summaries|quit"
  "notice|answered|noise.wav|Unable to Open|quit"
  "progress|answered|tone.wav --debug-dialog=progress|Testing Progress|quit"
  "process|answered|tone.wav --debug-dialog=process:GAIN|Change Gain|quit"
  "form-of-an-edit|answered|tone.wav --debug-dialog=marker|Edit Marker|save"
  "save|answered|tone.wav --debug-dialog=markers|Do you want to save|save"
  "settings|answered|tone.wav --debug-dialog=settings|Settings|quit"
  "chooser-behind-close|answered||Open Audio File|close"
)

# run_row NAME CONSENT ARGS TITLE ACTION
run_row() {
  local p="$d/$1" state="$d/$1/state/Varn" args=() a pid first main frame left x y w
  mkdir -p "$p"
  varn_profile "$p" $([ "$2" = answered ] && echo answered)
  if [ "$1" = crash ]; then
    # What a crashed run leaves: its running marker and the crash file.
    mkdir -p "$state"
    echo 1 > "$state/Varn is running.txt"
    printf 'Varn crashed: SIGSEGV\nVersion: 8.0.0\n' > "$state/Varn crash.txt"
  fi
  for a in $3; do case "$a" in --*) args+=("$a") ;; *) args+=("$d/$a") ;; esac; done
  "$varn" "${args[@]}" > "$p/out.txt" 2>&1 & pid=$!
  if [ "$1" = save ]; then
    # The markers make the document unsaved; Ctrl+W asks.
    varn_window "tone.wav \\*" $pid || return 1
    xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+w
  fi
  varn_window "$4" $pid || return 1
  sleep 0.3
  case "$5" in
    quit)
      varn_ctrl_q "$win" $pid || return 1
      echo "ended $took ms after Ctrl+Q"
      [ $took -lt 2000 ] || return 1 ;;
    save)
      first=$win
      xdotool windowfocus --sync "$win" key --clearmodifiers ctrl+q
      win=""
      for i in $(seq 1 100); do
        win="$(xdotool search --onlyvisible --name "^Do you want to save" 2>/dev/null | grep -vx "$first" | head -1)"
        [ -n "$win" ] && break; sleep 0.02
      done
      [ -n "$win" ] || { echo "no new save question after Ctrl+Q"; kill -9 $pid; return 1; }
      # The window Ctrl+Q was pressed in went first: no box is left behind the question.
      for i in $(seq 1 50); do xdotool search --onlyvisible --name "^$4" 2>/dev/null | grep -qx "$first" || break; sleep 0.02; done
      if xdotool search --onlyvisible --name "^$4" 2>/dev/null | grep -qx "$first"; then
        echo "the window \"$4\" is still up behind the new save question"; kill -9 $pid; return 1
      fi
      varn_key_ends "$win" $pid d "Don't Save" || return 1
      echo "ended $took ms after Don't Save"
      [ $took -lt 2000 ] || return 1 ;;
    close)
      main="$(xdotool search --onlyvisible --name "^Varn 8" | head -1)"
      frame="$(xwininfo -id "$main" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')"
      eval "$(xwininfo -id "$frame" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\)/x=\1/p; s/.*Absolute upper-left Y: *\(-*[0-9]*\)/y=\1/p; s/.*Width: *\([0-9]*\)/w=\1/p')"
      # openbox's close button sits at the frame's top right corner.
      xdotool mousemove $((x + w - 11)) $((y + 9)) click 1
      for i in $(seq 1 100); do [ -z "$(xdotool search --onlyvisible --name "^$4" 2>/dev/null)" ] && break; sleep 0.02; done
      left="$(xdotool search --onlyvisible --pid $pid --name . getwindowname %@ 2>/dev/null)"
      kill -INT $pid; wait $pid
      [ -z "$left" ] || { echo "still showing after the main window closed: $left"; return 1; } ;;
  esac
  wait $pid 2>/dev/null

  # The next start says nothing about the last run.
  "$varn" > "$p/next.txt" 2>&1 & pid=$!
  varn_window "Varn 8" $pid || return 1
  kill -INT $pid
  for i in $(seq 1 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
  if kill -0 $pid 2>/dev/null; then echo "the next start did not quit"; kill -9 $pid; return 1; fi

  if grep -E "killing thread|Assertion failure" "$p/out.txt" "$state/Varn (previous run).log"; then return 1; fi
  grep -q "Quit\." "$state/Varn (previous run).log" || { echo "no clean quit"; return 1; }
  if grep -E "The last run|Quit Unexpectedly" "$state/Varn.log"; then return 1; fi
  return 0
}

failed=0
for row in "${rows[@]}"; do
  IFS='|' read -r name consent args title action <<< "$row"
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  if run_row "$name" "$consent" "$args" "$title" "$action"; then echo "$name: passed"; else echo "$name: FAILED"; failed=1; fi
done
exit $failed
