#!/usr/bin/env bash
# Builds the Debian package in build-release/ (a Release build without the
# tests) and prints its path: install it with `sudo apt install ./<that path>`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DPARLIVO_BUILD_TESTS=OFF
cmake --build build-release -j"$(nproc)"
(cd build-release && cpack -G DEB)
ls "$PWD"/build-release/parlivo_*.deb
