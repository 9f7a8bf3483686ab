#!/usr/bin/env bash
# Sets up, builds (Release) and starts Zubrik together with a local zubrik-server of its own, run in the
# background with its data in $XDG_DATA_HOME/zubrik/server (or ~/.local/share/zubrik/server) and account
# creation from the login dialog (--signup), and stopped when Zubrik exits. Extra arguments go to zubrik (for
# example scale:2); with a server:URL argument of your own no local server is started. The update signing key
# pair is made on first use in a directory of its own, $XDG_DATA_HOME/zubrik/signing (owner-only, outside the
# server's data), so "zubrik-server --data DIR --keys KEYDIR publish EXECUTABLE X.Y" can publish an update
# that Zubrik installs.
# Zubrik runs in its data folder ($XDG_DATA_HOME/zubrik, else ~/.local/share/zubrik), so its preferences,
# settings, stamps and frame dumps are kept there and never in the folder this script was started from.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release zubrik zubrik-server
zubrik="$top/build/release/src/zubrik"

data_home=${XDG_DATA_HOME:-}
[[ "$data_home" == /* ]] || data_home="$HOME/.local/share"
home_dir="$data_home/zubrik"
mkdir -p "$home_dir"
echo "Zubrik keeps its files in $home_dir"
# A save file named on the command line is found from where the script was started.
args=()
for arg in "$@"; do
  if [[ "$arg" != *:* && -e "$arg" ]]; then arg=$(realpath -- "$arg"); fi
  args+=("$arg")
done
set -- "${args[@]+"${args[@]}"}"
cd "$home_dir"

for arg in "$@"; do
  [[ "$arg" == server:* ]] && exec "$zubrik" "$@"
done

# The key pair that signs update packages lives apart from the data the network-facing server reads: made on
# first use (a pair that older versions left in the data directory moves over); the public key goes to
# zubrik, both as its update-key: argument and in the environment, which a restarted (self-updated) zubrik
# still has.
server_bin="$top/build/release/server/zubrik-server"
data="$home_dir/server"
keys="$home_dir/signing"
mkdir -p "$keys"
chmod 700 "$keys"
if [[ -f "$data/update-signing.key" && ! -e "$keys/update-signing.key" ]]; then
  mv "$data/update-signing.key" "$data/update-signing.pub" "$keys/"
fi
if [[ ! -f "$keys/update-signing.key" ]]; then
  "$server_bin" --data "$data" --keys "$keys" keygen >/dev/null
fi
update_key=$(cat "$keys/update-signing.pub")
export ZUBRIK_UPDATE_KEY="$update_key"

# The local server, at the same loopback address at every start (see desktop/zubrik-with-server, which the
# installed launcher uses too).
exec "$top/desktop/zubrik-with-server" "$server_bin" "$zubrik" "update-key:$update_key" "$@"
