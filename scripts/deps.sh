#!/usr/bin/env bash
# Installs every system package the build, the tests and the demo need. Safe to run again:
# apt-get update runs once per machine (marker file), packages already present are skipped.
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang clang-format libclang-rt-14-dev
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev ca-certificates openssl
  libpcre2-dev libyaml-cpp-dev libbrotli-dev
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  python3 procps nodejs
  libgtk-3-dev libwebkit2gtk-4.1-dev xvfb xauth libsecret-tools dbus gnome-keyring
  xdotool xdg-utils libx11-dev libxtst-dev libxkbcommon-dev libayatana-appindicator3-dev webkit2gtk-driver libglib2.0-bin
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  marker=/var/lib/apt/velkarin-apt-updated
  if [ ! -f "$marker" ]; then
    $SUDO apt-get update -qq
    $SUDO touch "$marker" 2>/dev/null || true
  fi
  echo "deps: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
