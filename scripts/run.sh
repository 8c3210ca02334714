#!/usr/bin/env bash
# Installs what is missing, builds, and starts the game on the project's own data set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build/run
exec ./LumivaleRe "$@"
