#!/bin/sh
# Starts openbox on this display and runs the command once openbox manages the screen (it names
# itself on the root window): on a loaded machine it can take seconds to come up.
openbox >/dev/null 2>&1 &
i=0
while [ $i -lt 200 ]; do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.1
  i=$((i + 1))
done
exec "$@"
