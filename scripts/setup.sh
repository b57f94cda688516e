#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. Idempotent: when all
# packages are present it prints nothing and touches nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # the console's message catalogues (xgettext, msgcmp, msgfmt)
  gettext
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # transfer engine
  libcurl4-openssl-dev libsoup-3.0-dev glib-networking ca-certificates
  # data formats, crypto
  rapidjson-dev zlib1g-dev libminizip-dev libssl-dev libarchive-dev libpugixml-dev
  # linked into the installer from their static archives (with zlib, minizip, libarchive, pugixml)
  liblzma-dev libbz2-dev
  # desktop, drawing, text
  libglib2.0-dev libgtk-3-dev libcairo2-dev libpango1.0-dev libgdk-pixbuf-2.0-dev fonts-wqy-microhei
  libfontconfig-dev
  # mount tables
  libmount-dev
  # launchers and menu entries are checked with desktop-file-validate
  desktop-file-utils
  # services stand-in
  libcpp-httplib-dev
  # build tools for the skin; fontTools cuts the window's CJK font down to its texts
  libarchive-tools librsvg2-bin python3-fonttools
  # peers in tests and benchmarks
  nginx-light aria2 curl unzip xvfb xdotool xauth iproute2 procps time bc python3
  # the accessibility tests: a private D-Bus session, the AT-SPI bus and its client library
  dbus at-spi2-core libatspi2.0-dev
  # screenshots of the window (run.sh --window without a display)
  imagemagick
  # the window under a real window manager and compositor, as users run it
  openbox picom xfwm4 x11-utils
  # the installer on a bare Debian 12 desktop (scripts/portable-check.sh)
  debootstrap
  # the desktop user's session (sd-login), when running as root
  libsystemd-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
