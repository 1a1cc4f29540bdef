#!/usr/bin/env bash
# Runs every test of the project on a fresh machine: installs what is missing,
# builds the page and the native side, then runs the page tests and CTest,
# and the headless native tests again under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

if [[ -f web/package.json ]]; then
  (cd web && npm ci --no-audit --no-fund && npm run build && npm test)
fi

cmake --preset test
cmake --build --preset test
ctest --preset test

# The headless native tests once more under the address and undefined-behaviour sanitizers.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
