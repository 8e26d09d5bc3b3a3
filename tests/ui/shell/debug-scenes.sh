#!/usr/bin/env bash
# The debug scenes that end the program by themselves, run as a user would start them: the file
# probe (with a link as the report and a FIFO in the folder), the secure-store test with and
# without a session bus, and the plug-in scan test.
set -u
varn="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d"
unset VARN_AI_DIR
fail() { echo "$*"; exit 1; }
run() { xvfb-run -a timeout 60 "$varn" "$@"; }

# Probe: one audio file, one text file posing as WAV, one FIFO.
mkdir "$d/in"
sox -n -r 48000 -c 2 -b 16 "$d/in/a.wav" synth 1 sine 440 || fail "sox failed"
echo "not audio" > "$d/in/b.wav"
mkfifo "$d/in/c.fifo"
VARN_PROBE_DIR="$d/in" VARN_PROBE_OUT="$d/report.txt" run --debug-dialog=probe || fail "probe run exited with $?"
[ -f "$d/report.txt" ] || fail "no report"
grep -q $'\r$' "$d/report.txt" || fail "lines do not end in CR LF"
grep -q $'^a.wav\t2 ch, 48000 Hz, 1.0 s, \[' "$d/report.txt" || fail "a.wav line wrong: $(cat -A "$d/report.txt")"
grep -q $'^b.wav\tFAILED: ' "$d/report.txt" || fail "b.wav line wrong: $(cat -A "$d/report.txt")"
grep -q $'^c.fifo\tFAILED: not a regular file' "$d/report.txt" || fail "fifo line wrong: $(cat -A "$d/report.txt")"

# A report path that is a link: the file it points at stays as it was, nothing is written.
echo "keep me" > "$d/other.txt"
ln -s "$d/other.txt" "$d/link.txt"
VARN_PROBE_DIR="$d/in" VARN_PROBE_OUT="$d/link.txt" run --debug-dialog=probe 2>"$d/err.txt" || fail "link run exited with $?"
[ "$(cat "$d/other.txt")" = "keep me" ] || fail "the linked file changed"
[ -L "$d/link.txt" ] || fail "the link was replaced"
grep -q 'PROBE: no report written' "$d/err.txt" || fail "no refusal on standard error: $(cat "$d/err.txt")"
# A relative path writes nothing.
(cd "$d" && VARN_PROBE_DIR="$d/in" VARN_PROBE_OUT="relative.txt" run --debug-dialog=probe 2>/dev/null) || fail "relative run failed"
[ ! -e "$d/relative.txt" ] || fail "a relative report path was written"

# Secure store: without a session bus the store refuses.
# The scene does not quit by itself: the run ends after a few seconds.
out="$(DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent xvfb-run -a timeout 6 "$varn" --debug-dialog=keychain 2>&1)"
echo "$out" | grep -q "KEYCHAIN set 0 get '' after remove ''" || fail "keychain without a bus: $out"
if command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  out="$(dbus-run-session -- bash -c '
    echo -n "test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    xvfb-run -a timeout 6 "$0" --debug-dialog=keychain 2>&1' "$varn")"
  echo "$out" | grep -q "KEYCHAIN set 1 get 'hidden 907' after remove ''" || fail "keychain with a keyring: $out"
fi

# Plug-in scan test: at most three LV2 delays, each scanned in the worker.
if ls -d /usr/lib/lv2/*delay* >/dev/null 2>&1; then
  out="$(VARN_SCAN_FORMAT=LV2 VARN_SCAN_FILE=delay run --debug-dialog=scanfile 2>&1)" || fail "scanfile exited with $?"
  n="$(echo "$out" | grep -c '^SCANFILE [^ ].*: ok, 1 plug-ins$')"
  [ "$n" -ge 1 ] && [ "$n" -le 3 ] || fail "scanned $n delays: $out"
  echo "$out" | grep -q '^SCANFILE summary: ' || fail "no summary: $out"
fi
out="$(VARN_SCAN_FORMAT=AudioUnit VARN_SCAN_FILE=delay run --debug-dialog=scanfile 2>&1)" || fail "AudioUnit scanfile exited with $?"
if echo "$out" | grep -q 'SCANFILE'; then fail "a format that does not exist scanned: $out"; fi
exit 0
