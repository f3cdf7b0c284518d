#!/bin/bash
# Runs the given command inside a private D-Bus session with an unlocked gnome-keyring Secret
# Service, so that the libsecret store can be tested without touching the user's keyring.
set -euo pipefail
if [ -z "${ZRT_IN_PRIVATE_BUS:-}" ]; then
  for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
  done
  export ZRT_IN_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
home=$(mktemp -d)
trap 'kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true; rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run XDG_CONFIG_HOME=$home/config
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
eval "$(printf 'keyring-test' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_PID
ZRT_SECRET_SERVICE=1 "$@"
