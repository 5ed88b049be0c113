#!/usr/bin/env bash
# One entry for building SongTidy on Debian 12:
#   scripts/dev.sh run    install what is missing, build, start the program
#   scripts/dev.sh test   install what is missing, build with sanitizers, run every test (ctest)
#   scripts/dev.sh bench  install what is missing, build optimised, run the benchmarks
#   scripts/dev.sh package  build the Debian package (build/package/songtidy_<version>_amd64.deb)
#                           and check it (contents, metadata, appstream, desktop entry, lintian)
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev fonts-noto-cjk qt6-tools-dev
    qt6-l10n-tools qt6-translations-l10n libtag1-dev libcli11-dev help2man libsqlite3-dev)
PACKAGE_PACKAGES=(dpkg-dev lintian appstream desktop-file-utils file)
# ffmpeg makes fixtures and mutagen reads saves back; word lists and phrases for the encoding corpora
TEST_PACKAGES=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev ffmpeg python3-mutagen
    wfrench wngerman wspanish python3-jieba opencc)

# Installs only what is missing, so a machine that has everything pays a dpkg query, not apt.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    ((${#missing[@]} == 0)) && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
run)
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "SongTidy needs a desktop: no DISPLAY or WAYLAND_DISPLAY is set here." \
            "Without one, run it under Xvfb: xvfb-run -a bash scripts/dev.sh run" >&2
        exit 1
    fi
    install_missing "${BUILD_PACKAGES[@]}"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build/release -j "$jobs"
    exec build/release/SongTidy
    ;;
test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
        -DSONGTIDY_WERROR=ON -DSONGTIDY_SANITIZE=ON -DSONGTIDY_TESTS=ON -DSONGTIDY_FUZZ=ON \
        -DSONGTIDY_BENCH=ON # benchmarks are built here so they keep compiling, not run
    cmake --build build/test -j "$jobs"
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build/test --output-on-failure -j "$jobs"
    ;;
package)
    install_missing "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
    cmake --build build/package -j "$jobs"
    (cd build/package && cpack -G DEB)
    bash scripts/check-package.sh build/package/songtidy_*_amd64.deb
    ;;
bench)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONGTIDY_BENCH=ON
    cmake --build build/bench -j "$jobs"
    shift
    for b in build/bench/bench/bench_*; do "$b" "$@"; done
    ;;
*)
    echo "usage: $0 run|test|bench|package" >&2
    exit 2
    ;;
esac
