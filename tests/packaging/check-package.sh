#!/usr/bin/env bash
# The Debian package of a build: made with CPack into a scratch folder, its file list and
# dependencies read with dpkg-deb, and norvanectl run from the unpacked tree.
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/out/norvane_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no norvane_*.deb made"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#' >"$work/files"
for f in /usr/bin/norvane /usr/bin/norvanectl /usr/bin/cncsim \
         /usr/share/man/man1/norvane.1 /usr/share/man/man1/norvanectl.1 /usr/share/man/man1/cncsim.1 \
         /usr/share/applications/norvane.desktop /usr/share/icons/hicolor/scalable/apps/norvane.svg \
         /usr/share/mime/packages/norvane-nc.xml /usr/share/norvane/manual/Norvane.html \
         /usr/share/norvane/DNC.ini /usr/share/norvane/English-template.lang; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
for f in /usr/lib/systemd/system/norvane-serve.service /usr/lib/systemd/user/norvane-serve.service; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
# Nothing of the build or the tests leaks into the package.
if grep -E 'tst_|/build|bench_|CMakeFiles' "$work/files"; then fail "build or test files in the package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6core6 libqt6widgets6 libqt6dbus6 liblua5.4-0 qt6-qpa-plugins; do
  echo "$depends" | grep -q "$d" || fail "Depends lacks $d: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = norvane ] || fail "package name"

# The unpacked programs run.
dpkg-deb -x "$deb" "$work/root"
out=$("$work/root/usr/bin/norvanectl" eval "2*(3+4)" 2>/dev/null)
[ "$out" = "$(printf '14\t1')" ] || fail "norvanectl from the package printed: $out"
grep -q '^\[Language\]' "$work/root/usr/share/norvane/English-template.lang" || fail "language template"
# systemd accepts the units (with the unpacked norvanectl in place of /usr/bin's; their manual
# page is not installed here).
if command -v systemd-analyze >/dev/null; then
  for unit in system user; do
    mkdir -p "$work/units/$unit"
    sed "s#/usr/bin/norvanectl#$work/root/usr/bin/norvanectl#" \
      "$work/root/usr/lib/systemd/$unit/norvane-serve.service" >"$work/units/$unit/norvane-serve.service"
    scope=--system
    [ $unit = user ] && scope=--user
    mkdir -p -m 700 "$work/run"
    verify=$(XDG_RUNTIME_DIR="$work/run" systemd-analyze $scope verify --man=no \
      "$work/units/$unit/norvane-serve.service" 2>&1) ||
      fail "systemd-analyze verify ($unit): $verify"
    [ -z "$verify" ] || fail "systemd-analyze verify ($unit): $verify"
  done
fi
echo "package ok: $(basename "$deb"), $(wc -l <"$work/files") entries"
