#!/bin/sh
# Runs the application tests inside a private home folder, a private session
# bus and a virtual display: nothing they start (the bus's activated services
# included) writes into the real home.
set -eu
home=$(mktemp -d /tmp/tabrelle-app-tests-XXXXXX)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CACHE_HOME="$home/.cache" XDG_CONFIG_HOME="$home/.config" \
  XDG_DATA_HOME="$home/.local/share"
dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$@"
