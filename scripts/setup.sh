#!/usr/bin/env bash
# Installs every Debian package of scripts/packages.txt that is missing, and makes Debian's source packages
# reachable for `apt-get source` (the browser's module builds bzip2 from one); does nothing when all is there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
missing=()
while read -r pkg _; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/packages.txt"

# Whether apt knows a deb-src entry (one-line or deb822 lists).
has_sources() {
  grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}
# A deb-src twin of every deb entry of the machine's own lists.
add_sources() {
  local out=/etc/apt/sources.list.d/zubrik-sources f
  : > "$out.tmp"
  for f in /etc/apt/sources.list.d/*.sources; do
    if [[ -f "$f" && "$f" != "$out.sources" ]]; then
      sed -E 's/^Types:[[:space:]]*deb$/Types: deb-src/' "$f" >> "$out.tmp"
      echo >> "$out.tmp"
    fi
  done
  if [[ -s "$out.tmp" ]]; then mv "$out.tmp" "$out.sources"; else rm -f "$out.tmp"; fi
  : > "$out.tmp"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    if [[ -f "$f" ]]; then sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$out.tmp"; fi
  done
  if [[ -s "$out.tmp" ]]; then mv "$out.tmp" "$out.list"; else rm -f "$out.tmp"; fi
}

need_sources=0
has_sources || need_sources=1
[[ ${#missing[@]} -eq 0 && $need_sources -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "setup: as root, install the missing packages and add deb-src entries to apt's lists:"
  [[ ${#missing[@]} -gt 0 ]] && echo "  sudo apt-get install ${missing[*]}"
  [[ $need_sources -eq 1 ]] && echo "  (a deb-src line for each deb line, then: sudo apt-get update)"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
[[ $need_sources -eq 1 ]] && add_sources
# Another build of this machine may be installing at the same time: wait for dpkg's lock instead of failing.
apt-get -o DPkg::Lock::Timeout=600 update -qq
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "setup: installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi
