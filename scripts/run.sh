#!/usr/bin/env bash
# Starts the application on this machine: installs what is missing, builds the
# page (when web/ exists) and the release build, then runs it. Without a
# display it runs under a virtual X server (xvfb-run). Arguments are passed on
# to the application (for example --minimized).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

if [[ -f web/package.json ]]; then
  (cd web && npm ci --no-audit --no-fund && npm run build)
fi

cmake --preset release
cmake --build --preset release --target tabrelle

app=build/release/src/desktop/tabrelle
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$app" "$@"
fi
exec "$app" "$@"
