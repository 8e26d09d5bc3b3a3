#!/bin/sh
# Runs the keychain store's test cases in a session of their own, with an empty home:
#   keychain-session.sh service TESTS [FILTER]   a private session bus with an unlocked keyring
#   keychain-session.sh none TESTS [FILTER]      no session bus at all
set -eu
kind="$1"; tests="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$home/run" VARN_KEYCHAIN_SESSION="$kind"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
case "$kind" in
  service) filter="--gtest_filter=${3:-SecureStore.KeepsValues*}" ;;
  *) filter="--gtest_filter=${3:-SecureStore.RefusesAndSaysWhy*}" ;;
esac
if [ "$kind" = service ]; then
  exec dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && "$0" "$1"' "$tests" "$filter"
fi
export DBUS_SESSION_BUS_ADDRESS="unix:path=$home/no-bus"
exec "$tests" "$filter"
