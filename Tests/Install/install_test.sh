#!/usr/bin/env bash
# Installs a build tree into a temporary DESTDIR under /usr/local and checks
# that every installed file is there and that the desktop entry is valid.
# Usage: install_test.sh <build-dir>
set -euo pipefail
build=$1
destdir=$(mktemp -d)
trap 'rm -rf "$destdir"' EXIT

DESTDIR="$destdir" cmake --install "$build" --prefix /usr/local >/dev/null
root="$destdir/usr/local"
status=0
for file in bin/tarnwick-app bin/tarnwick-cli share/applications/com.tarnwick.app.desktop \
            share/icons/hicolor/scalable/apps/com.tarnwick.app.svg \
            share/dbus-1/services/com.tarnwick.app.service; do
  [ -f "$root/$file" ] || { echo "missing: $file"; status=1; }
done
for program in bin/tarnwick-app bin/tarnwick-cli; do
  [ -x "$root/$program" ] || { echo "not executable: $program"; status=1; }
done
[ "$(readlink "$root/bin/tarnwick")" = tarnwick-cli ] || { echo "bin/tarnwick is not a link to tarnwick-cli"; status=1; }
desktop-file-validate "$root/share/applications/com.tarnwick.app.desktop" || status=1
grep -qx 'Icon=com.tarnwick.app' "$root/share/applications/com.tarnwick.app.desktop" || { echo "wrong Icon="; status=1; }
grep -qx 'Exec=tarnwick-app %F' "$root/share/applications/com.tarnwick.app.desktop" || { echo "wrong Exec="; status=1; }
# Offered for folders in a file manager's "Open With", never made their default.
grep -qx 'MimeType=inode/directory;' "$root/share/applications/com.tarnwick.app.desktop" || { echo "wrong MimeType="; status=1; }
[ ! -e "$root/share/applications/mimeapps.list" ] || { echo "a mimeapps.list was installed"; status=1; }
service="$root/share/dbus-1/services/com.tarnwick.app.service"
[ "$(cat "$service" 2>/dev/null)" = "$(printf '[D-BUS Service]\nName=com.tarnwick.app\nExec=/usr/local/bin/tarnwick-app --dbus-activated')" ] \
  || { echo "wrong D-Bus service file"; status=1; }
# Nothing outside DESTDIR.
[ -z "$(find "$destdir" -mindepth 1 -maxdepth 1 ! -name usr)" ] || { echo "files outside usr/"; status=1; }
exit $status
