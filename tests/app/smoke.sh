#!/usr/bin/env bash
# Starts Varn under Xvfb, waits for its window, then asks it to quit (SIGINT, as the
# system's quit request) and expects a clean exit.
set -u
varn="$1"
# Folders of its own: one program runs per profile, and another may be running in the user's.
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
export XDG_CONFIG_HOME="$d/config" XDG_DATA_HOME="$d/data" XDG_CACHE_HOME="$d/cache" XDG_STATE_HOME="$d/state"
# No start-up scan of plug-in folders: the test's own work only.
mkdir -p "$d/config/Varn"
cat > "$d/config/Varn/Varn.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="scanNewPlugInFolders" val="0"/>
</PROPERTIES>
XML
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  "$0" & pid=$!
  for i in $(seq 1 100); do
    if xdotool search --name "^Varn" >/dev/null 2>&1; then found=1; break; fi
    sleep 0.1
  done
  if [ -z "${found:-}" ]; then echo "no Varn window appeared"; kill -9 $pid; exit 1; fi
  kill -INT $pid
  wait $pid; rc=$?
  [ $rc -eq 0 ] || echo "Varn exited with status $rc"
  exit $rc
' "$varn"
