#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Idempotent: packages already installed are skipped, and the package lists
# are refreshed only when something has to be installed.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config git clang-format-14
  # window
  qt6-base-dev qt6-declarative-dev qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs
  qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes
  # the sign-up card's blurred shadow
  qml6-module-qt5compat-graphicaleffects
  # the folder dialog where the desktop offers no native one
  qml6-module-qt-labs-folderlistmodel
  fonts-material-design-icons-iconfont
  # core
  libcurl4-openssl-dev ca-certificates nlohmann-json3-dev libicu-dev
  libxlsxwriter-dev libphonenumber-dev libarchive-dev libsqlite3-dev
  # browser
  chromium chromium-driver
  # tests
  libgtest-dev libgmock-dev qml6-module-qttest libcpp-httplib-dev
  libpugixml-dev unzip dbus-daemon
  # a second reader of the saved workbooks
  python3-openpyxl
  # screenshots, benchmark peers, the asset script
  xvfb xauth imagemagick python3 python3-selenium python3-xlsxwriter
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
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
