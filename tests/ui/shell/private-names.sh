#!/usr/bin/env bash
# Varn driven as a user would with a file whose name is a secret: it is opened from its own folder
# beside a damaged one, a plug-in that offers nothing sits in a folder of the same name under the
# home folder, and the palettes, the assistant's inspector, AI Setup, the batch window, the save
# dialog, the report dialog and two errors come up before everything is closed. The log, which
# goes out with problem reports, must not name the file, its folder or the plug-in's folder.
set -u
varn="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$here/../../app/profile.sh"
varn_profile "$d" answered
fail() { echo "$*"; exit 1; }
secret=secret_interview_john
export HOME="$d/home" VARN_AI_DIR="$d/ai"
mkdir -p "$HOME/$secret" "$HOME/.vst3/$secret/Broken.vst3/Contents/x86_64-linux" "$VARN_AI_DIR"
echo "not a plug-in" > "$HOME/.vst3/$secret/Broken.vst3/Contents/x86_64-linux/Broken.so"
sed -i 's/scanNewPlugInFolders" val="0"/scanNewPlugInFolders" val="1"/' "$XDG_CONFIG_HOME/Varn/Varn.settings"
espeak-ng -w "$HOME/$secret/$secret.wav" "This is the interview with John. Nobody else may hear it." || fail "espeak-ng failed"
echo "not audio" > "$HOME/$secret/$secret damaged.wav"
cd "$HOME/$secret"

commands="Inspector,FloatingToolbarandTransport,Transcribe(AI),AISetup...,BatchFileProcessor...,SaveAs...,SendDiagnosticReport...,CloseAll"
xvfb-run -a -s "-screen 0 1280x800x24" sh "$here/../../under-openbox.sh" bash -c '
  "$0" "--debug-commands=$1" "$PWD/$2.wav" "$PWD/$2 damaged.wav" 2>/dev/null & pid=$!
  for i in $(seq 1 100); do xdotool search --name "^Varn" >/dev/null 2>&1 && break; sleep 0.2; done
  # Until the last command has run and the scan has come to the plug-in, which a loaded machine slows.
  log="$XDG_STATE_HOME/Varn/Varn.log"
  for i in $(seq 1 300); do
    grep -q "Debug command: Close All" "$log" 2>/dev/null && grep -q "Broken.vst3" "$log" 2>/dev/null && break
    sleep 0.2
  done
  sleep 1
  kill -INT $pid
  for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.2; done
  kill -9 $pid 2>/dev/null
  wait $pid
' "$varn" "$commands" "$secret"

log="$d/state/Varn/Varn.log"
[ -f "$log" ] || fail "no log"
if grep -rl "$secret" "$d/state" >/dev/null; then
  fail "the log names the file: $(grep -rh "$secret" "$d/state")"
fi
# The drive reached everything it meant to.
for line in "Debug command: Close All" "Error shown: Unable to Open" "Error shown: Unable to Transcribe" "Broken.vst3 offered no plug-ins" "Quit."; do
  grep -qF "$line" "$log" || fail "the log has no \"$line\": $(cat "$log")"
done
exit 0
