#!/usr/bin/env bash
# Installs what is missing, builds the developer executable and the data set, and starts it:
# the tools' launcher, or with a word (game, systemtest, collision, ...) that one alone. F2 opens
# the debug menu.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/configure.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target LumivaleDev game_data
cd build/run
exec ./LumivaleDev "$@"
