#!/usr/bin/env bash
# Set-up command 1: installs what is missing, builds, runs the demo program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
build=${ZORV_BUILD_DIR:-$top/build}
demo="$build/src/ZORVLogger/zorvlogdemo"
if [ -x "$demo" ]; then
  cd "$build/src/ZORVLogger"
  exec "$demo"
else
  echo "demo: everything is built; the demo program zorvlogdemo is not part of this build yet"
fi
