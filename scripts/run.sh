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

data="$home_dir/server"
fresh=0
[[ -d "$data" ]] || fresh=1
mkdir -p "$data"
chmod 700 "$data"

# The key pair that signs update packages lives apart from the data the network-facing server reads: made on
# first use (a pair that older versions left in the data directory moves over); the public key goes to
# zubrik, both as its update-key: argument and in the environment, which a restarted (self-updated) zubrik
# still has.
server_bin="$top/build/release/server/zubrik-server"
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

# A new server starts with the sample simulations, so the first server browser shows a community.
if (( fresh )); then
  "$server_bin" --data "$data" seed >/dev/null
fi

# The server picks a free loopback port and prints it; its request log goes to server.log beside the data.
ready=$(mktemp)
(umask 077; exec "$server_bin" --data "$data" --listen 127.0.0.1:0 --signup \
  >"$ready" 2>>"$data/server.log") &
server_pid=$!
stop_server() {
  kill -TERM "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -f "$ready"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

url=""
for _ in $(seq 100); do
  url=$(sed -n 's/^zubrik-server: listening on //p' "$ready")
  [[ -n "$url" ]] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$url" ]]; then
  echo "run: zubrik-server did not start; see $data/server.log" >&2
  exit 1
fi
echo "The local server's web gallery: $url/"
export ZUBRIK_SERVER="$url" ZUBRIK_UPDATE_KEY="$update_key"
"$zubrik" "server:$url" "update-key:$update_key" "$@"
