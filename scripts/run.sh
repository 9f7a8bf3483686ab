#!/usr/bin/env bash
# Sets up, builds (Release) and starts Zubrik; extra arguments go to zubrik (for example scale:2).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release zubrik
exec "$top/build/release/src/zubrik" "$@"
