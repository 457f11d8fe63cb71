#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Only missing packages are installed, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  git g++ gcc make cmake ninja-build binutils pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libopenjp2-7-dev libopenjp2-tools liblcms2-dev
  libopencv-imgproc-dev libopencv-imgcodecs-dev opencv-doc
  clang libclang-rt-14-dev libfuzzer-14-dev time
  fonts-ipafont-gothic
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
