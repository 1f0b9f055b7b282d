#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent; run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  # toolchain (python3 runs the direction check)
  build-essential cmake ninja-build pkg-config python3
  # Qt 5 (Core Gui Widgets Network Sql Xml Test DBus) and its SQLite driver
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite
  # Qt's own French texts (file dialogs, standard buttons), loaded at start
  qttranslations5-l10n
  # libraries behind the stand-in layers and the engine
  libssh2-1-dev libzip-dev librsync-dev libssl-dev libsqlite3-dev
  # password checks of the engine's configured account (PAM)
  libpam0g-dev
  # programs the client and the tests run
  openssl openssh-server openssh-client zip unzip p7zip-full sqlite3
  # librsync's own program: the tests compare signatures, deltas and patches with it
  rdiff
  # xmllint, which the tests run on every XML file the engine writes
  libxml2-utils
  # fonts: the interface's own (Open Sans; Carlito, registered as Tahoma by the build
  # with fontTools) and one for the offscreen platform
  fonts-open-sans fonts-crosextra-carlito python3-fonttools fonts-dejavu-core
  # desktop integration: opening links, and the demo run's virtual display and screenshot
  xdg-utils xvfb x11-apps netpbm
  # the backup benchmark compares the engine with it (bench_backup)
  restic
  # drives the client's dialogs in scripts/tour.sh
  xdotool
  # checks the desktop entries the engine writes (tests)
  desktop-file-utils
  # idle time (X11 screen-saver extension); the private session bus of the tests
  libxss-dev libx11-dev dbus-daemon
)

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (e.g. sudo $0)" >&2
  exit 1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
