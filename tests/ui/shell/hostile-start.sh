#!/usr/bin/env bash
# Starts Varn as a user would (under openbox) on each hostile settings file, on files of huge
# settings made here, and on a project whose insert entry holds 100,000 entities: a window must
# be up within 2 s. A settings file that can't be read is set aside with its notice; after any
# other, Ctrl+Q quits within 2 s, what is written back is no larger than what was read, and a
# second start reads it. The project opens with the missing plug-in's notice up. A home folder
# that can't be written gets its notice once, and no assertion of the class library.
set -u
varn="$1"
hostile="$(cd "$(dirname "$0")/../../audio/hostile" && pwd)"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
fail() { echo "$*"; exit 1; }

# NAME EXPECT [FILE...]: one start on the settings file NAME (a hostile one, one made here
# under $d/made, or the profile's own: "plain"), with FILEs to open. EXPECT: "quit" (Ctrl+Q
# quits) or the title of a notice that must come up.
run() {
  local name="$1" expect="$2"; shift 2
  local p="$d/$name"
  rm -rf "$p"; mkdir -p "$p"
  varn_profile "$p" answered
  local settings="$XDG_CONFIG_HOME/Varn/Varn.settings"
  if [ "$name" != "plain" ]; then
    local from="$hostile/$name"
    [ -f "$d/made/$name" ] && from="$d/made/$name"
    case "$name" in *.gz) zcat "$from" ;; *) cat "$from" ;; esac |
      sed 's|<PROPERTIES>|<PROPERTIES><VALUE name="scanNewPlugInFolders" val="0"/><VALUE name="showAISetupAtLaunch" val="0"/><VALUE name="usageConsentAnsweredAt" val="2026-12-01T10:00:00.000Z"/><VALUE name="sharedInserts" val="0"/>|' > "$settings"
  else
    sed -i 's|<PROPERTIES>|<PROPERTIES><VALUE name="sharedInserts" val="0"/>|' "$settings"
  fi
  local before; before="$(stat -c %s "$settings")"
  start "$expect" "$@" || fail "$name: failed"
  if [ "$expect" = "Settings Set Aside" ]; then
    [ -f "$XDG_CONFIG_HOME/Varn/Varn (damaged).settings" ] || fail "$name: not set aside"
  elif [ "$expect" = quit ]; then
    local after; after="$(stat -c %s "$settings")"
    [ "$after" -le "$((before + 4096))" ] || fail "$name: written back at $after bytes from $before"
    # What was written back is read at the next start, and written back alike.
    start quit || fail "$name: the second start failed"
    [ ! -e "$XDG_CONFIG_HOME/Varn/Varn (damaged).settings" ] || fail "$name: what was written back was set aside"
    [ "$(stat -c %s "$settings")" -le "$((after + 4096))" ] || fail "$name: written back larger the second time"
  fi
}

# EXPECT [FILE...]: starts Varn in the profile set up, as run describes.
start() {
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    openbox >/dev/null 2>&1 & sleep 0.5
    start=$(date +%s%N)
    "$0" "${@:2}" >/dev/null 2>&1 & pid=$!
    w=
    for i in $(seq 1 200); do
      w="$(xdotool search --pid $pid --onlyvisible 2>/dev/null | tail -1)"
      [ -n "$w" ] && break
      sleep 0.05
    done
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    [ -n "$w" ] || { echo "no window after ${ms} ms"; kill -9 $pid; exit 1; }
    [ $ms -le 2000 ] || { echo "the first window took ${ms} ms"; kill -9 $pid; exit 1; }
    if [ "$1" != quit ]; then
      seen=
      for i in $(seq 1 40); do
        xdotool search --all --pid $pid --name "$1" >/dev/null 2>&1 && { seen=1; break; }
        sleep 0.1
      done
      [ -n "$seen" ] || { echo "no notice \"$1\""; kill -9 $pid; exit 1; }
      kill $pid; wait $pid 2>/dev/null; exit 0
    fi
    # Quit from the Open Audio File of the start, in the folder the settings name.
    w=
    for i in $(seq 1 60); do
      w="$(xdotool search --all --pid $pid --onlyvisible --name "Open Audio File" 2>/dev/null | head -1)"
      [ -n "$w" ] && break
      sleep 0.1
    done
    [ -n "$w" ] || { echo "no Open Audio File at start-up"; kill -9 $pid; exit 1; }
    sleep 0.5
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    xdotool key --window "$w" ctrl+q
    for i in $(seq 1 20); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "still running 2 s after Ctrl+Q"; kill -9 $pid; exit 1; fi
    exit 0
  ' "$varn" "$@"
}

# Made here: 100,000 known plug-ins, and six string settings of 10 MB (63 MB in all, under the
# file's limit), once of plain text and once of "x,é" and line breaks.
mkdir -p "$d/made"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<PROPERTIES><VALUE name="knownPlugins"><KNOWNPLUGINS>'
  awk 'BEGIN { for (i = 0; i < 100000; i++)
    printf "<PLUGIN name=\"Echo %d\" descriptiveName=\"Echo %d\" format=\"VST3\" category=\"Fx|Delay\" manufacturer=\"Maker %d\" version=\"1.0.%d\" file=\"/usr/lib/vst3/Echo%d.vst3\" uniqueId=\"%x\" isInstrument=\"%d\" fileTime=\"18a2b3c4d5e\" infoUpdateTime=\"18a2b3c4d5e\" numInputs=\"2\" numOutputs=\"2\" isShell=\"0\" hasARAExtension=\"0\" uid=\"%x\"/>\n", i, i, i % 50, i, i, i + 1, i % 7 == 0, i + 1 }'
  echo '</KNOWNPLUGINS></VALUE></PROPERTIES>'
} > "$d/made/known-plugins-100k.settings"
strings() {
  local bytes; bytes=$(printf %s "$1" | wc -c)
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<PROPERTIES>'
  for key in contentColours waveformTheme recentFiles toolbarButtons inspectorOrder lastOpenFolder; do
    printf '<VALUE name="%s" val="/' "$key"
    yes "$1" | tr -d '\n' | head -c $(( 10485760 / bytes * bytes ))
    echo '"/>'
  done
  echo '</PROPERTIES>'
}
strings 'folder/' > "$d/made/strings-10mb.settings"
strings 'x,é&#10;' > "$d/made/strings-10mb-breaks.settings"
run known-plugins-100k.settings quit
[ "$(grep -o '<PLUGIN ' "$XDG_CONFIG_HOME/Varn/Varn.settings" | wc -l)" -eq 100000 ] || fail "the plug-ins were not all written back"
run strings-10mb.settings quit
run strings-10mb-breaks.settings quit

run settings-file-hang.settings "Settings Set Aside"
run settings-deep-50k.settings.gz "Settings Set Aside"
run settings-knownPlugins-hang.settings quit
run settings-contentColours-100k.settings.gz quit
run settings-entities-quadratic.settings.gz quit

# The project, its audio beside it.
mkdir -p "$d/project"
zcat "$hostile/project-insert-entities.varn.gz" > "$d/project/insert.varn"
sox -n -r 48000 -c 2 -b 16 "$d/project/song.wav" synth 2 sine 440 || exit 1
run plain "A Plug-In Isn't Installed" "$d/project/insert.varn"

# A home folder on a read-only file system (in a mount namespace of this test's own) that
# holds Varn's folders already: the notice comes up once, and the plug-in scan that starts 3 s
# in prints no assertion (its crash guard once printed hundreds).
home="$d/readonly-home"
mkdir -p "$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 & sleep 0.5
  unshare -rm sh -c "mount -t tmpfs tmpfs \"\$1\" && mkdir -p \"\$1/.config/Varn\" \"\$1/.local/state/Varn\" && mount -o remount,ro \"\$1\" || exit 3
                     HOME=\"\$1\" exec \"\$0\"" "$0" "$1" 2>"$2" & pid=$!
  n=0
  for i in $(seq 1 100); do
    n=$(xdotool search --all --pid $pid --onlyvisible --name "Settings Won.t Be Kept" 2>/dev/null | wc -l)
    [ "$n" -gt 0 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ "$n" -eq 1 ] || { echo "the notice came up $n times"; cat "$2"; kill -9 $pid 2>/dev/null; exit 1; }
  sleep 6
  n=$(xdotool search --all --pid $pid --onlyvisible --name "Settings Won.t Be Kept" 2>/dev/null | wc -l)
  [ "$n" -eq 1 ] || { echo "$n notices after 6 s"; kill -9 $pid; exit 1; }
  kill $pid; wait $pid 2>/dev/null
  exit 0
' "$varn" "$home" "$d/readonly.err" || fail "read-only home: failed"
! grep -q "JUCE Assertion" "$d/readonly.err" || fail "read-only home: $(grep -c "JUCE Assertion" "$d/readonly.err") assertions"
exit 0
