#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing:
# with apt-get as root, through sudo otherwise. --app adds what starting the window takes,
# --packaging what scripts/build-packages.sh takes.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev zlib1g-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs libwebp-dev libtiff-dev libgif-dev libheif-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  qt6-base-dev qt6-base-dev-tools fonts-liberation2 valgrind
  desktop-file-utils appstream
  fonts-crosextra-carlito fonts-crosextra-caladea fonts-symbola
)
for option in "$@"; do
  case "$option" in
    --app) packages+=(xdg-utils) ;;
    # What building and checking the Debian packages takes beyond the build itself
    # (debian/control's Build-Depends name libjpeg-dev, Debian's name for the JPEG library).
    --packaging) packages+=(git build-essential dpkg-dev debhelper lintian libjpeg-dev) ;;
  esac
done

# One query for all of them (a query a package costs a noticeable part of a second).
# It fails when any is unknown to dpkg; what it printed for the others still counts.
installed=" $({ dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/^\([^:]*\):install ok installed$/\1/p' | tr '\n' ' ') "
missing=()
for package in "${packages[@]}"; do
  [[ "$installed" == *" $package "* ]] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  runner=()
elif command -v sudo >/dev/null 2>&1; then
  runner=(sudo)
else
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Install them as root (apt-get install ${missing[*]}), or install sudo, then run this again." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${runner[@]}" apt-get update -qq
"${runner[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
