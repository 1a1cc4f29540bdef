#!/usr/bin/env bash
# Runs every test of the project on a fresh machine: installs what is missing,
# builds the page and the native side, then runs the page tests and CTest,
# and the headless native tests again under the sanitizers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

# True when a package folder was installed after its lock file last changed.
installed() { [[ $1/node_modules/.package-lock.json -nt $1/package-lock.json ]]; }

# Every install happens here, before any test starts: the identity emulator's
# package folder (web/test-tools, minutes on a busy machine) installs while the
# page builds, and the tests only ever start it.
if [[ -f web/package.json ]]; then
  tools_pid=
  if [[ -f web/test-tools/package.json ]] && ! installed web/test-tools; then
    (cd web/test-tools && npm ci --no-audit --no-fund) &
    tools_pid=$!
  fi
  (cd web && npm ci --no-audit --no-fund && npm run build)
  if [[ -n $tools_pid ]] && ! wait "$tools_pid"; then
    echo "test: installing web/test-tools failed" >&2
    exit 1
  fi
  (cd web && npm test)
fi

cmake --preset test
cmake --build --preset test
ctest --preset test

# The headless native tests once more under the address and undefined-behaviour sanitizers.
cmake --preset asan
cmake --build --preset asan
ctest --preset asan
