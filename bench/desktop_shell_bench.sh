#!/usr/bin/env bash
# Desktop shell figures: cold start to first paint, idle memory of all
# processes, bridge round trip (median of 1,000 calls) and 1,000 events from a
# worker thread. Builds an optimised build with test seams (WebDriver needs
# them) in build/bench, then runs the harness under Xvfb and a session bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRELLE_TEST_SEAMS=ON \
  -DTABRELLE_BUILD_DESKTOP=ON -DTABRELLE_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target tabrelle desktop_shell_bench
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" \
  build/bench/src/desktop/desktop_shell_bench build/bench/src/desktop/tabrelle
