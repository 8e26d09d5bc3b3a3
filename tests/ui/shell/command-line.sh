#!/usr/bin/env bash
# Both programs' command lines as GNU programs have them: an unknown option is an error on
# standard error with status 2 (Varn) and starts nothing, --help and --version answer on standard
# output with status 0, "--" ends the options so a file named like one opens, an option's value
# may follow after a space, and the plug-in scan needs no display.
set -u
varn="$1"
helper="$2"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
fail() { echo "$*"; exit 1; }
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d/profile" answered
unset VARN_AI_DIR

# program, arguments, status, what standard output holds, what standard error holds
check() {
  local want_rc="$1" want_out="$2" want_err="$3"; shift 3
  env -u DISPLAY "$@" > "$d/out" 2> "$d/err"; local rc=$?
  [ $rc -eq "$want_rc" ] || fail "$* exited with $rc, not $want_rc: $(cat "$d/err")"
  if [ -n "$want_out" ]; then grep -qF -- "$want_out" "$d/out" || fail "$* printed: $(cat "$d/out")"; else [ -s "$d/out" ] && fail "$* printed on standard output: $(cat "$d/out")"; fi
  if [ -n "$want_err" ]; then grep -qF -- "$want_err" "$d/err" || fail "$* said: $(cat "$d/err")"; else [ -s "$d/err" ] && fail "$* said on standard error: $(cat "$d/err")"; fi
  return 0
}
check 2 "" "Varn: unrecognized option '--odd'" "$varn" --odd a.wav
grep -qF "Try 'Varn --help' for more information." "$d/err" || fail "no pointer to --help: $(cat "$d/err")"
check 2 "" "Varn: invalid option -- 'q'" "$varn" -q
check 2 "" "Varn: option '--language' requires an argument" "$varn" --language
check 0 "--waveform-theme=" "" "$varn" --help
check 0 "--language=" "" "$varn" -h
check 0 "Varn " "" "$varn" --version
check 0 "Usage: VarnMusicAnalysis" "" "$helper" --help
check 0 "VarnMusicAnalysis " "" "$helper" --version
check 1 "" "usage: VarnMusicAnalysis <audio file> <output.json>" "$helper" only-one.wav

# The scan without a display: no window can be asked for, and it still reports.
env -u DISPLAY timeout 120 "$varn" --scan-plugins > "$d/scan.txt" 2>/dev/null || fail "the scan without a display failed"
grep -q '^Known plug-ins: [0-9]*$' "$d/scan.txt" || fail "the scan reported: $(cat "$d/scan.txt")"

# "--" and a value after a space: the file named like an option opens, "fr" is no file, and both
# reach the recent files, which the settings keep after the quit.
sox -n -r 44100 -c 1 -b 16 "$d/--odd.wav" synth 0.5 sine 440 || exit 1
cd "$d"
xvfb-run -a -s "-screen 0 1280x800x24" timeout 60 "$varn" --language fr --debug-commands QuitVarn -- --odd.wav \
  > "$d/run.txt" 2>&1; rc=$?
[ $rc -eq 0 ] || fail "Varn exited with $rc: $(tail -5 "$d/run.txt")"
recent="$(grep -o 'name="recentFiles" val="[^"]*"' "$XDG_CONFIG_HOME/Varn/Varn.settings")"
echo "$recent" | grep -qF -- "$d/--odd.wav" || fail "--odd.wav did not open: $recent"
echo "$recent" | grep -q '/fr"\|/fr&' && fail "the language was taken for a file: $recent"
exit 0
