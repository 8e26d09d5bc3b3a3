#!/bin/sh
# Runs the command on the current display with openbox managing it, when openbox is there;
# the window manager goes when the command ends.
wm=""
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 0.5
fi
"$@"
status=$?
[ -n "$wm" ] && kill "$wm" 2>/dev/null
exit $status
