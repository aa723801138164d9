#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libsdl2-dev zlib1g-dev
          libpng-dev libsndfile1-dev xvfb xdotool imagemagick x11-utils clang libclang-rt-14-dev
          clang-format clang-tidy)
# The real-time window test: a sound server of its own, its tools, and SoX.
packages+=(pulseaudio pulseaudio-utils sox)
# The writer's directory flush, which only a trace of its system calls shows.
packages+=(strace)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi
