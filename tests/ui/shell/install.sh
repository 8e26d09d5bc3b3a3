#!/usr/bin/env bash
# Installs the build into a scratch prefix as a user would (cmake --install ... --prefix), then
# checks what a Debian desktop needs of it: the programs, a valid desktop entry whose
# StartupWMClass is the class of the window the installed program shows (read from the window
# manager's side under openbox), the project file type and the icons; that the desktop's
# default for a WAV and a .varn is Varn and that opening one from the desktop starts the
# installed program on it; and that the installed program answers --help and --version without
# a display and refuses to start without one.
set -u
build="$1"
d="$(mktemp -d)"
trap 'rm -rf "$d"' EXIT
# Launchers read the entry's Exec as a command line: a space in the prefix must not split it.
prefix="$d/my programs"
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" > "$d/install.txt" 2>&1 || { cat "$d/install.txt"; fail "the install failed"; }

for f in bin/Varn bin/VarnMusicAnalysis; do
  [ -x "$prefix/$f" ] || fail "no program $f"
done
desktop="$prefix/share/applications/varn.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
grep -qxF "Exec=\"$prefix/bin/Varn\" %F" "$desktop" || fail "the entry does not start the installed program: $(grep ^Exec "$desktop")"
for type in audio/x-wav audio/flac audio/mpeg audio/x-opus+ogg application/x-varn-project; do
  grep -q "^MimeType=.*$type;" "$desktop" || fail "the entry does not open $type"
done
[ -f "$prefix/share/mime/packages/varn-project.xml" ] || fail "no file type package"
grep -q '\*\.varn' "$prefix/share/mime/globs2" 2>/dev/null || fail "the file type database does not know *.varn"
[ -f "$prefix/share/mime/application/x-varn-project.xml" ] || fail "the file type database has no application/x-varn-project"
[ -f "$prefix/share/icons/hicolor/scalable/apps/varn.svg" ] || fail "no scalable icon"
[ -f "$prefix/share/icons/hicolor/scalable/mimetypes/application-x-varn-project.svg" ] || fail "no icon for projects"
for size in 16 32 48 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/varn.png"
  [ -f "$png" ] || fail "no ${size}x${size} icon"
  file "$png" | grep -q "PNG image data, $size x $size" || fail "the ${size}x${size} icon is $(file -b "$png")"
done

# The desktop's default program for the types, with this prefix as the user's data home (named
# without the space: xdg-mime splits its folder lists at spaces).
ln -s "$prefix/share" "$d/share"
export HOME="$d/home" XDG_DATA_HOME="$d/share" XDG_CONFIG_HOME="$d/home/config" XDG_DATA_DIRS="$d/none"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
if command -v xdg-mime >/dev/null; then
  for type in audio/x-wav application/x-varn-project; do
    default="$(env -u DISPLAY XDG_CURRENT_DESKTOP= xdg-mime query default "$type")"
    [ "$default" = "varn.desktop" ] || fail "the default for $type is \"$default\""
  done
fi

# The command line without a display.
out="$(env -u DISPLAY "$prefix/bin/Varn" --version)"; rc=$?
[ $rc -eq 0 ] || fail "--version exited with $rc"
echo "$out" | grep -Eq '^Varn [0-9]+\.[0-9]+\.[0-9]+' || fail "--version printed: $out"
out="$(env -u DISPLAY "$prefix/bin/Varn" --help)"; rc=$?
[ $rc -eq 0 ] || fail "--help exited with $rc"
echo "$out" | grep -q -- '--version' || fail "--help printed: $out"
err="$(env -u DISPLAY "$prefix/bin/Varn" 2>&1 >/dev/null)"; rc=$?
[ $rc -eq 1 ] || fail "without a display Varn exited with $rc"
[ "$err" = "Varn needs a graphical display (DISPLAY is not set)." ] || fail "without a display Varn said: $err"

# The manual pages, made from the programs' own help.
for page in Varn VarnMusicAnalysis; do
  man="$prefix/share/man/man1/$page.1"
  [ -f "$man" ] || fail "no manual page $page(1)"
  text="$(MANWIDTH=100 man -l "$man" 2>&1)" || fail "man -l $page.1 failed: $text"
  echo "$text" | grep -q -- '--version' || fail "$page(1) names no --version: $text"
done
MANWIDTH=100 man -l "$prefix/share/man/man1/Varn.1" | grep -q -- '--waveform-theme' || fail "Varn(1) names no --waveform-theme"
# The audio types the entry opens that the system's database lacks are installed with it.
for type in audio/x-caf audio/x-w64; do
  [ -f "$prefix/share/mime/$type.xml" ] || fail "the file type database has no $type"
done

# The window's class as the window manager reads it.
. "$(dirname "$0")/../../app/profile.sh"
varn_profile "$d/profile" answered
wanted="$(sed -n 's/^StartupWMClass=//p' "$desktop")"
class="$(xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  openbox >/dev/null 2>&1 &
  "$0" >/dev/null 2>&1 & pid=$!
  for i in $(seq 1 100); do
    w="$(xdotool search --pid $pid --onlyvisible 2>/dev/null | head -1)"
    [ -n "$w" ] && break
    sleep 0.2
  done
  [ -n "$w" ] && xprop -id "$w" WM_CLASS
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
' "$prefix/bin/Varn")"
echo "$class" | grep -q "\"$wanted\", \"$wanted\"" || fail "the window's class is \"$class\", the entry says \"$wanted\""

# Opening a WAV and a project from the desktop: GIO (what GNOME and GTK file managers do on
# "Open") and, where it is installed, PCManFM. The installed program must show a window titled
# with the file's name.
mkdir -p "$d/system" "$d/files"
ln -s /usr/share/mime "$d/system/mime"
sox -n -r 48000 -c 1 -b 16 "$d/files/Take one.wav" synth 1 sine 440 vol 0.5 || fail "sox could not make a WAV"
printf '{"format": "Varn Project", "version": 1,\n "sources": [{"id": 1, "kind": "file", "path": "%s", "channels": 1, "rate": 48000.0, "length": 48000}],\n "audio": {"channels": 1, "rate": 48000.0, "segments": [[1, 0, 48000]]}}\n' \
  "$d/files/Take one.wav" > "$d/files/My Song.varn"
openers=("gio open")
command -v pcmanfm >/dev/null && openers+=("pcmanfm")
opened="$(XDG_DATA_DIRS="$d/share:$d/system" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  . "$1" || exit 1; program="$2"; folder="$3"; shift 3
  openbox >/dev/null 2>&1 &
  n=0
  for opener in "$@"; do
    for file in "Take one.wav" "My Song.varn"; do
      n=$((n + 1))
      varn_profile "$folder/profile$n" answered
      $opener "$folder/files/$file" >/dev/null 2>&1 &
      shown=""
      # A loaded machine can take seconds to start it: wait for the window, not for a time.
      for i in $(seq 1 150); do
        for w in $(xdotool search --onlyvisible --class "Varn" 2>/dev/null); do
          pid="$(xprop -id "$w" _NET_WM_PID 2>/dev/null | sed -n "s/.* = //p")"
          title="$(xprop -id "$w" WM_NAME 2>/dev/null | sed -n "s/.* = \"\(.*\)\"$/\1/p")"
          if [ -n "$pid" ] && [ "$title" = "$file" ]; then shown="$pid"; fi
        done
        [ -n "$shown" ] && break
        sleep 0.2
      done
      if [ -z "$shown" ]; then
        echo "$opener $file: no window titled \"$file\""
      elif [ "$(readlink "/proc/$shown/exe")" != "$program" ]; then
        echo "$opener $file: the window is of $(readlink "/proc/$shown/exe")"
      elif tr "\0" "\n" < "/proc/$shown/environ" | grep -q "^DESKTOP_STARTUP_ID="; then
        # The program sends no end-of-start-up notice: a launcher that waits for one shows a
        # busy pointer until it gives up.
        echo "$opener $file: the launcher waits for a start-up notice"
      else
        echo "$opener $file: opened"
      fi
      [ -n "$shown" ] && kill "$shown" 2>/dev/null
      # Gone before the next opener starts, or that one could hand its file to this one.
      for i in $(seq 1 150); do [ -n "$shown" ] && kill -0 "$shown" 2>/dev/null || break; sleep 0.1; done
      [ -n "$shown" ] && kill -9 "$shown" 2>/dev/null
    done
  done
' opener "$(dirname "$0")/../../app/profile.sh" "$prefix/bin/Varn" "$d" "${openers[@]}" 2>&1)"
for opener in "${openers[@]}"; do
  for file in "Take one.wav" "My Song.varn"; do
    echo "$opened" | grep -qxF "$opener $file: opened" || fail "$(echo "$opened" | grep -F "$opener $file:" || echo "$opener $file: nothing")"
  done
done
exit 0
