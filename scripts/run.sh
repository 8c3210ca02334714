#!/usr/bin/env bash
# Installs what is missing, builds the game, the data tools and the data set (not the tests
# or benchmarks: scripts/test.sh builds those), and starts the game on the project's own data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target LumivaleRe game_data
cd build/run
exec ./LumivaleRe "$@"
