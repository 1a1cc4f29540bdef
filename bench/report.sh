#!/usr/bin/env bash
# Speed report: runs every benchmark that compares the project with a bare
# baseline in the same run and prints each figure with its baseline and ratio.
#  - grid edits: 10,000 edits through the grid handle against a snapshot load
#    of the same values, in Chromium and in the application;
#  - agent batch: 10,000 cell edits from the first tool call to the last
#    read-back answer, in Chromium and in the application; streamed text from
#    the model service to the painted chat panel, and from reaching the page
#    to painted against a bare text node in the same web view and against the
#    same page in Chromium;
#  - xlsx import and export against the xlsx kit's own load and write;
#  - the workspace with big workbooks in the application: scrolling against the
#    same viewport on small sheets and against Chromium, opening against the
#    xlsx kit's load plus the grid's snapshot load in the same web view, and
#    the memory one 100,000-cell tab adds and gives back when closed;
#  - session message appends against plain SQLite;
#  - bridge round trip of an asynchronous command against the bare reply handler.
# Needs the page's packages (web/node_modules), Chromium, Xvfb, WebKitWebDriver
# and a session bus (scripts/install-deps.sh installs them). Takes several
# minutes. The application is the optimised build with test seams in build/bench
# (WebDriver and the fake model service need them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

section() { printf '\n== %s\n' "$1"; }

section "building the page and build/bench"
(cd web && npm run build >/dev/null)
# The page's test build: the workspace opens without the sign-in gate.
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRELLE_TEST_SEAMS=ON \
  -DTABRELLE_BUILD_DESKTOP=ON -DTABRELLE_BUILD_TESTS=OFF -DTABRELLE_PAGE_DIR="$root/web/dist-test" >/dev/null
cmake --build build/bench --target tabrelle desktop_shell_bench stores_bench >/dev/null
app="$root/build/bench/src/desktop/tabrelle"
display() { dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1200x24" "$@" 2> >(grep -v '^dbus-daemon' >&2); }

section "xlsx import and export (ratio to the xlsx kit) and grid edits in Chromium (ratio to a snapshot load)"
(cd web && npm run --silent bench)

section "agent batch of 10,000 cell edits in Chromium (target 100 ms; ratio to a snapshot load)"
(cd web && node bench/agentBench.mjs)

section "grid edits, agent batch and streamed text in the application (streamed text also in Chromium)"
(cd web && display npx vite-node bench/appAgentBench.ts -- "$app")

section "workspace with big workbooks in the application: scrolling, opening, tab switch and memory"
(cd web && display npx vite-node bench/workspaceBench.ts -- "$app")

section "session message appends (ratio to plain SQLite, one transaction per append)"
build/bench/bench/stores_bench | grep -i -E 'append|ratio'

section "bridge round trip (ratio to the bare reply handler)"
display build/bench/src/desktop/desktop_shell_bench "$app" | grep -i -E 'round trip|ratio'
