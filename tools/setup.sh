#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not there yet (Debian, as root),
# then configures a build tree. Sourced by build.sh and test.sh.
set -euo pipefail

VELKORA_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config clang lld
    juce-modules-source
    libgtest-dev libgmock-dev libbenchmark-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libssl-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxtst-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    xvfb xauth
)

velkora_install_missing() {
    local missing=()
    for p in "${VELKORA_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# velkora_configure <build-dir> [extra cmake args...]
velkora_configure() {
    local dir="$1"; shift
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(cd "$VELKORA_ROOT/.." && pwd)}"
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
    # Trees built with -g would otherwise hash their working folder, so each checkout's sanitizer trees
    # would compile JUCE's modules anew.
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$VELKORA_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
    else
        cmake "$dir" > /dev/null
    fi
}

VELKORA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
VELKORA_JOBS="${VELKORA_JOBS:-$(nproc)}"
