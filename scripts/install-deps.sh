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
  # the page: build tools and browser tests
  nodejs npm chromium
)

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
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
