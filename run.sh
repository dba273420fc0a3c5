#!/usr/bin/env bash
# Installs what is missing, builds the suite and starts the player:
#   ./run.sh [media file]
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/.ci/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" --target vidora_programs
if [ $# -gt 0 ]; then
  # The player resolves the file itself; pass an absolute path so it does not
  # depend on the folder it is started from.
  exec "$top/build/bin/KxPlayer" "$(realpath -- "$1")"
fi
exec "$top/build/bin/KxPlayer"
