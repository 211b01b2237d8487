#!/usr/bin/env bash
# Builds the listener natively and starts it with its default settings:
# port 23710, settings in Quorvin.ini and logs in Log/ beside the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh native
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target Quorvin
exec build/linux/listener/Quorvin
