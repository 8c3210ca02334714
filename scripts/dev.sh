#!/usr/bin/env bash
# Installs what is missing, builds, and starts the developer executable: the tools' launcher,
# or with a word (game, systemtest, collision, ...) that one alone. F2 opens the debug menu.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build/run
exec ./LumivaleDev "$@"
