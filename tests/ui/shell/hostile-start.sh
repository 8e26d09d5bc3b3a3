#!/usr/bin/env bash
# Starts Varn as a user would (under openbox) on each hostile settings file, and on a project
# whose insert entry holds 100,000 entities: a window must be up within 2 s. A settings file
# that can't be read is set aside with its notice; after any other, Ctrl+Q quits at once and
# what is written back is no larger than what was read. The project opens with the missing
# plug-in's notice up.
set -u
varn="$1"
hostile="$(cd "$(dirname "$0")/../../audio/hostile" && pwd)"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/../../app/profile.sh"
fail() { echo "$*"; exit 1; }

# NAME EXPECT [FILE...]: one start on the settings file NAME (or the profile's own: "plain"),
# with FILEs to open. EXPECT: "quit" (Ctrl+Q quits) or the title of a notice that must come up.
run() {
  local name="$1" expect="$2"; shift 2
  local p="$d/$name"
  rm -rf "$p"; mkdir -p "$p"
  varn_profile "$p" answered
  local settings="$XDG_CONFIG_HOME/Varn/Varn.settings"
  if [ "$name" != "plain" ]; then
    case "$name" in *.gz) zcat "$hostile/$name" ;; *) cat "$hostile/$name" ;; esac |
      sed 's|<PROPERTIES>|<PROPERTIES><VALUE name="scanNewPlugInFolders" val="0"/><VALUE name="showAISetupAtLaunch" val="0"/><VALUE name="usageConsentAnsweredAt" val="2026-12-01T10:00:00.000Z"/><VALUE name="sharedInserts" val="0"/>|' > "$settings"
  else
    sed -i 's|<PROPERTIES>|<PROPERTIES><VALUE name="sharedInserts" val="0"/>|' "$settings"
  fi
  local before; before="$(stat -c %s "$settings")"
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    openbox >/dev/null 2>&1 & sleep 0.5
    start=$(date +%s%N)
    "$0" "${@:3}" >/dev/null 2>&1 & pid=$!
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
        xdotool search --pid $pid --name "$1" >/dev/null 2>&1 && { seen=1; break; }
        sleep 0.1
      done
      [ -n "$seen" ] || { echo "no notice \"$1\""; kill -9 $pid; exit 1; }
      kill $pid; wait $pid 2>/dev/null; exit 0
    fi
    sleep 1
    w="$(xdotool search --pid $pid --onlyvisible --name "Varn" 2>/dev/null | head -1)"
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    xdotool key --window "$w" ctrl+q
    for i in $(seq 1 50); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "still running 5 s after Ctrl+Q"; kill -9 $pid; exit 1; fi
    exit 0
  ' "$varn" "$expect" "$name" "$@" || fail "$name: failed"
  if [ "$expect" = "Settings Set Aside" ]; then
    [ -f "$XDG_CONFIG_HOME/Varn/Varn (damaged).settings" ] || fail "$name: not set aside"
  elif [ "$expect" = quit ]; then
    local after; after="$(stat -c %s "$settings")"
    [ "$after" -le "$((before + 4096))" ] || fail "$name: written back at $after bytes from $before"
  fi
}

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
exit 0
