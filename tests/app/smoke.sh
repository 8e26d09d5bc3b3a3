#!/usr/bin/env bash
# Starts Varn under Xvfb, waits for its window, then asks it to quit (SIGINT, as the
# system's quit request) and expects a clean exit.
set -u
varn="$1"
# A profile of its own: one program runs per profile, and another may be running in the user's.
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
. "$(dirname "$0")/profile.sh"
varn_profile "$d"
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
