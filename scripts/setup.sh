#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: it only
# touches apt when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  nlohmann-json3-dev libicu-dev libdeflate-dev zlib1g-dev libpng-dev libspng-dev
  procps
  libgtk-3-dev libxtst-dev xvfb xauth
  # The MCP server over HTTP, and the optional VNC view of a desktop
  libcpp-httplib-dev x11vnc
  libx11-dev libxext-dev libxrandr-dev libxres-dev libglib2.0-dev x11-utils dbus-daemon openbox gtk-3-examples gtk-4-examples featherpad zenity mousepad xdg-utils at-spi2-core python3-pyatspi gir1.2-gtk-3.0
  # A small Qt 6 application (Qt Linguist) and the X11 plug-in Qt 6 needs to show it
  linguist-qt6 qt6-qpa-plugins
  # A Tk program, which has no desktop entry and runs as python3
  python3-tk
  # A GTK 4 application that answers a press late (replies must wait for it)
  gnome-calculator
  # Web pages on the real desktop (its browser tests)
  firefox-esr chromium
  # A password manager that must stay refused on the real desktop
  keepassxc
  # LibreOffice Writer and Calc through the GTK 3 plug-in, and unzip to read a saved document (their real-desktop test)
  libreoffice-writer libreoffice-calc libreoffice-gtk3 unzip
  clang libclang-rt-14-dev
  python3
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The sidecar client is a Node.js script; the machine image may already carry node.
if ! command -v node >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends nodejs >/dev/null
fi
# The MCP server's end-to-end test runs the reference MCP client, pinned by
# tests/mcp-client/package-lock.json; installed again only when the lockfile
# changed, so a rerun needs no network.
if ! command -v npm >/dev/null 2>&1; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null
fi
mcp_client="$(cd "$(dirname "$0")/.." && pwd)/tests/mcp-client"
if ! cmp -s "$mcp_client/package-lock.json" "$mcp_client/node_modules/.installed-lock.json"; then
  echo "setup: installing the reference MCP client (npm ci)"
  (cd "$mcp_client" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$mcp_client/package-lock.json" "$mcp_client/node_modules/.installed-lock.json"
fi
echo "setup: all packages present"
