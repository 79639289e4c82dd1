#!/usr/bin/env bash
# Installs every Debian 12 package that building and testing Shelvio needs.
# Idempotent: only what is missing is installed. Runs as root, else through sudo.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git
  # the linker: several times faster than ld on the large test executables
  mold
  # application
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  # the camera for cover photos
  qt6-multimedia-dev
  # the celebrations' badge artwork (SVG)
  qt6-svg-dev
  # the directory hub's gzip-compressed city files
  zlib1g-dev
  # shared book lists (YAML)
  libyaml-cpp-dev
  # the daily quote's HTML page
  libxml2-dev
  # QR codes read from camera frames and image files
  libzxing-dev
  # the country list of the language and place settings: codes, flags, localised names
  iso-codes
  # QR codes drawn for another device to read
  libqrencode-dev
  # icons drawn by their material names
  fonts-material-design-icons-iconfont
  # stand-in core
  libsqlite3-dev libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libzip-dev libssl-dev
  # the core's passphrase strength estimate
  libzxcvbn-dev
  # the core's outbound clients
  libcurl4-openssl-dev
  # the core's and the hub's HTTP servers
  libmicrohttpd-dev
  # local-network discovery: announcing and browsing through the system's avahi-daemon
  libavahi-client-dev
  # the discovery round trip test runs a daemon and a system bus in each of two network namespaces
  avahi-daemon dbus iproute2 util-linux
  # the relay borrow round trip drives the two cores in their namespaces over HTTP
  curl
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
