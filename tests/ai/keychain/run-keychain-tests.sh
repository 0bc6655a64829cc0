#!/bin/sh
# Runs the keychain tests in private folders: "with-keyring" inside a private session bus with an unlocked keyring
# (a non-empty password, or no login collection is created); "without-bus" with neither bus nor display.
set -eu
mode=$1
shift
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" XDG_CACHE_HOME="$root/cache"
export XDG_RUNTIME_DIR="$root/runtime" LUMAROO_KEYCHAIN_TEST_ROOT="$root"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
case $mode in
with-keyring)
    exec dbus-run-session -- sh -c 'printf "test-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' keyring "$@"
    ;;
without-bus)
    exec "$@"
    ;;
esac
