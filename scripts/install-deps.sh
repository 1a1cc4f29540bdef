#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# This is the only place the package list lives. Safe to run repeatedly:
# apt is only called when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # native libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libsqlite3-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libbrotli-dev libcpp-httplib-dev libfmt-dev
  # the web process's sandbox
  bubblewrap xdg-dbus-proxy
  # native tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # running the application headless and driving it in tests
  xvfb xauth dbus dbus-x11 webkit2gtk-driver at-spi2-core libxtst-dev
  # real X input under a window manager, and a real tray (watcher and panel)
  xdotool openbox x11-xserver-utils haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  # saved workbooks read back by other programs in the tests (openpyxl reads
  # a sheet's pictures only with Pillow, which it merely recommends)
  unzip python3-openpyxl python3-pil
  # the page: build tools and browser tests
  nodejs npm chromium
  # scripts/run.sh: waiting for the local profile's services
  curl
)

# The save's corpus script (web/scripts/saveCorpus.ts) asks LibreOffice to make
# the same edits as the oracle; only that script needs it: `--corpus`.
if [[ "${1:-}" == --corpus ]]; then
  packages+=(libreoffice-calc-nogui python3-uno)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

# Node.js may come from outside Debian (a newer build already on the machine);
# keep it when node and npm both answer.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p")
  done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

# Another installer (unattended upgrades, a second terminal) may hold the
# package manager's locks: wait for it instead of failing. apt-get waits for
# the dpkg lock itself when asked; for the package lists' lock it does not.
lock_wait_seconds=600
update_lists() {
  local waited=0 output
  until output=$("${sudo_cmd[@]}" apt-get update -qq 2>&1); do
    if ! grep -q 'Could not get lock\|Unable to lock' <<<"$output" || ((waited >= lock_wait_seconds)); then
      echo "$output" >&2
      return 1
    fi
    ((waited > 0)) || echo "install-deps: another package manager is running; waiting for it"
    sleep 5
    waited=$((waited + 5))
  done
  [[ -z $output ]] || echo "$output"
}
update_lists
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=$lock_wait_seconds install -y -qq \
  --no-install-recommends "${missing[@]}"
