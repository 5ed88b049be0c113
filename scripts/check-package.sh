#!/usr/bin/env bash
# Checks a built songtidy .deb as Debian would: what it holds, its control data, the AppStream
# and desktop files it ships, and lintian (any error fails). Prints what it looked at.
set -euo pipefail
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

dpkg-deb -I "$deb" >"$work/info"
dpkg-deb -c "$deb" >"$work/contents"
cat "$work/info"
grep -q '^ Package: songtidy$' "$work/info" || fail "package name"
grep -q '^ Architecture: amd64$' "$work/info" || fail "architecture"
version=$(basename "$deb" | sed -n 's/^songtidy_\(.*\)_amd64\.deb$/\1/p')
grep -qF " Version: $version" "$work/info" || fail "version $version"
grep -q '^ Depends: .*libqt6widgets6' "$work/info" || fail "Depends from dpkg-shlibdeps"
grep -q '^ Depends: .*libtag1v5' "$work/info" || fail "Depends: TagLib"
for path in ./usr/bin/SongTidy ./usr/bin/songtidy-cli \
    ./usr/share/man/man1/SongTidy.1.gz ./usr/share/man/man1/songtidy-cli.1.gz \
    ./usr/share/bash-completion/completions/songtidy-cli \
    ./usr/share/applications/songtidy.desktop ./usr/share/metainfo/songtidy.metainfo.xml \
    ./usr/share/icons/hicolor/scalable/apps/songtidy.svg \
    ./usr/share/icons/hicolor/16x16/apps/songtidy.png \
    ./usr/share/icons/hicolor/48x48/apps/songtidy.png \
    ./usr/share/icons/hicolor/256x256/apps/songtidy.png \
    ./usr/share/doc/songtidy/copyright ./usr/share/doc/songtidy/changelog.gz; do
    grep -q " $path\$" "$work/contents" || fail "missing $path"
done
echo "contents: $(grep -c '' "$work/contents") entries, every expected file there"

dpkg-deb -x "$deb" "$work/root"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/songtidy.metainfo.xml"
desktop-file-validate "$work/root/usr/share/applications/songtidy.desktop"
grep -q '^Exec=SongTidy %F$' "$work/root/usr/share/applications/songtidy.desktop" ||
    fail "desktop entry takes no files"
echo "appstream and desktop entry valid"

# Lintian as root only with --allow-root; its errors fail the check, its warnings are shown.
lintian --allow-root --tag-display-limit 0 "$deb" | tee "$work/lintian" || true
if grep -q '^E: ' "$work/lintian"; then
    fail "lintian reports errors"
fi
echo "lintian: no error"
