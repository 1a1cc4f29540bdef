#!/usr/bin/env bash
# Starts the application on this machine: installs what is missing, builds the
# page and the native build, then runs it. Without a display it runs under a
# virtual X server (xvfb-run). Arguments are passed on to the application (for
# example --minimized).
#
# With real account values configured (README, "Account sign-in") this is the
# release build. Without them it is the local profile: the same gated page and
# application, signing in against an identity emulator and a small account
# service on 127.0.0.1, which this script starts and stops with the application.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

real_account_values() {
  [[ -n "${VITE_IDENTITY_API_KEY:-}" ]] ||
    grep -qs '^VITE_IDENTITY_API_KEY=.' web/.env.production.local web/.env.local
}

if ! real_account_values; then
  exec scripts/run-local-profile.sh "$@"
fi

(cd web && npm ci --no-audit --no-fund && npx tsc -b && npx vite build)

cmake --preset release
cmake --build --preset release --target tabrelle

app=build/release/src/desktop/tabrelle
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24" "$app" "$@"
fi
exec "$app" "$@"
