#!/bin/sh
# cmake --install and cpack -G DEB: the tree holds the programs, the launcher, the menu entry (clean under
# desktop-file-validate), the icons at their sizes, a MIME type whose magic is the save format's, and a manual
# page per program that groff reads without a warning; the launcher starts zubrik in the data folder, with the
# local gallery's server when zubrik-server is installed beside it; the Debian package holds the same files.
set -eu
build=$1
version=$2
source=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
prefix=$dir/prefix
cmake --install "$build" --prefix "$prefix" > /dev/null

for f in bin/zubrik bin/zubrik-sim bin/zubrik-server bin/zubrik-desktop libexec/zubrik/zubrik-with-server; do
  [ -x "$prefix/$f" ] || { echo "missing program $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/zubrik.desktop"
# Browsers hand zubrik://HOST:PORT/save/ID links to the menu entry.
grep -q '^MimeType=.*x-scheme-handler/zubrik;' "$prefix/share/applications/zubrik.desktop"
grep -q '^Exec=zubrik-desktop %u$' "$prefix/share/applications/zubrik.desktop"
[ -z "$(desktop-file-validate "$prefix/share/applications/zubrik.desktop")" ]
[ "$(identify -format '%m %w %h' "$prefix/share/icons/hicolor/32x32/apps/zubrik.png")" = "PNG 32 32" ]
[ "$(identify -format '%m %w %h' "$prefix/share/icons/hicolor/128x128/apps/zubrik.png")" = "PNG 128 128" ]
for page in zubrik zubrik-sim zubrik-server; do
  out=$(groff -man -ww -z "$prefix/share/man/man1/$page.1" 2>&1)
  [ -z "$out" ] || { echo "$page.1: $out"; exit 1; }
done

# The MIME type compiles, and its magic is what a save file starts with.
update-mime-database "$prefix/share/mime"
grep -q 'x-zubrik-save' "$prefix/share/mime/application/x-zubrik-save.xml"
magic=$(sed -n 's/.*<match type="string" offset="0" value="\([^"]*\)".*/\1/p' "$prefix/share/mime/packages/zubrik.xml")
"$prefix/bin/zubrik-sim" --frames 0 --save "$dir/a.zubrik"
[ "$(head -c 4 "$dir/a.zubrik")" = "$magic" ]
# ... and its name pattern is the local library's.
grep -q '<glob pattern="\*\.zubrik"/>' "$prefix/share/mime/packages/zubrik.xml"
grep -q 'LOCAL_SAVE_EXTENSION\[\] = "\.zubrik"' "$source/src/io/local_library.h"

# The launcher runs zubrik in the data folder and leaves the folder it was started from alone.
mkdir "$dir/start"
cd "$dir/start"
[ "$(XDG_DATA_HOME=$dir/data "$prefix/bin/zubrik-desktop" --version)" = "zubrik $version" ]
[ -d "$dir/data/zubrik" ]
[ -z "$(ls "$dir/start")" ]
# Beside a stand-in zubrik that reports where it runs and what it was given: a relative file name arrives
# absolute, arguments and absolute names unchanged.
mkdir "$dir/fake"
cp "$prefix/bin/zubrik-desktop" "$dir/fake/"
printf '#!/bin/sh\npwd\nprintf "%%s\\n" "$@"\n' > "$dir/fake/zubrik"
chmod +x "$dir/fake/zubrik"
touch "$dir/start/my sim.zubrik"
out=$(XDG_DATA_HOME=$dir/data "$dir/fake/zubrik-desktop" "my sim.zubrik" scale:2 /abs/x.zubrik missing.zubrik)
[ "$out" = "$(printf '%s\n' "$dir/data/zubrik" "$dir/start/my sim.zubrik" scale:2 /abs/x.zubrik missing.zubrik)" ] ||
  { echo "launcher gave: $out"; exit 1; }
# A file:// URL arrives as its path, a zubrik:// link as it is.
out=$(XDG_DATA_HOME=$dir/data "$dir/fake/zubrik-desktop" "file://$dir/start/my%20sim.zubrik" \
      zubrik://example.org:8765/save/42)
[ "$out" = "$(printf '%s\n' "$dir/data/zubrik" "$dir/start/my sim.zubrik" zubrik://example.org:8765/save/42)" ] ||
  { echo "launcher gave: $out"; exit 1; }

# Installed with the server beside it, the launcher starts the private server of the local gallery and hands
# zubrik its address; the stand-in asks that server for its version.
mkdir -p "$dir/served/bin" "$dir/served/libexec/zubrik"
cp "$prefix/bin/zubrik-desktop" "$prefix/bin/zubrik-server" "$dir/served/bin/"
cp "$prefix/libexec/zubrik/zubrik-with-server" "$dir/served/libexec/zubrik/"
cat > "$dir/served/bin/zubrik" <<'STANDIN'
#!/bin/sh
exec python3 -c 'import os, urllib.request; print(urllib.request.urlopen(os.environ["ZUBRIK_SERVER"] + "/zubrik/version.txt", timeout=10).read().decode())'
STANDIN
chmod +x "$dir/served/bin/zubrik"
out=$(XDG_DATA_HOME=$dir/served-data "$dir/served/bin/zubrik-desktop")
printf '%s\n' "$out" | grep -q "^The local server's web gallery: http://127\.0\.0\.1:[0-9]*/\$" ||
  { echo "launcher gave: $out"; exit 1; }
printf '%s\n' "$out" | grep -qx "$version" || { echo "the local server did not answer: $out"; exit 1; }
[ -f "$dir/served-data/zubrik/server/zubrik.db" ]

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dir/deb" > /dev/null
deb=$(ls "$dir"/deb/zubrik_*.deb)
dpkg-deb -c "$deb" > "$dir/list"
for f in usr/bin/zubrik usr/bin/zubrik-sim usr/bin/zubrik-server usr/libexec/zubrik/zubrik-with-server \
         usr/share/applications/zubrik.desktop \
         usr/share/mime/packages/zubrik.xml usr/share/man/man1/zubrik.1; do
  grep -q "\./$f\$" "$dir/list" || { echo "the package lacks $f"; exit 1; }
done
echo ok
