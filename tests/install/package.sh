#!/usr/bin/env bash
# The Debian package, built from the release tree by ctest:
#   package.sh <build tree> <application identifier> <version>
# Runs cpack -G DEB into a temporary folder and checks the package: its name,
# version, maintainer, section and description; its Depends (found by
# dpkg-shlibdeps, plus libcurl4, which the program opens at run time); that it holds
# the programs, the desktop entry and the icons under /usr; and, unpacked, that the
# entry passes desktop-file-validate and every library the programs link is found.
set -uo pipefail
build=$1
id=$2
version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"
  echo "FAILED: cpack -G DEB"
  exit 1
fi
deb=$(ls "$tmp"/out/*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
  cat "$tmp/cpack.log"
  echo "FAILED: cpack made no .deb"
  exit 1
fi
echo "package: $(basename "$deb"), $(du -k "$deb" | cut -f1) KiB"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package: tesselog" [ "$(field Package)" = tesselog ]
check "Version: $version" [ "$(field Version)" = "$version" ]
check "Architecture: $(dpkg --print-architecture)" [ "$(field Architecture)" = "$(dpkg --print-architecture)" ]
check "Maintainer is a name and an address" grep -Eq '^[^<]+ <[^@ ]+@[^> ]+>$' <<<"$(field Maintainer)"
check "Section and Description" [ -n "$(field Section)" -a -n "$(field Description)" ]
depends=$(field Depends)
echo "Depends: $depends"
# The libraries the programs link (through dpkg-shlibdeps) and the one they open.
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for dep in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libbrotli1 libuuid1 libcurl4; do
  check "Depends names $dep" grep -qxF "$dep" <<<"$depends_names"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for f in usr/bin/tesselog usr/bin/tesselog_invoke usr/bin/catchup_runner \
         "usr/share/applications/$id.desktop" \
         "usr/share/icons/hicolor/32x32/apps/$id.png" "usr/share/icons/hicolor/128x128/apps/$id.png" \
         "usr/share/icons/hicolor/128x128@2/apps/$id.png" "usr/share/icons/hicolor/512x512/apps/$id.png"; do
  check "holds /$f" grep -qx "\./$f" <<<"$contents"
done
check "holds nothing outside /usr" [ -z "$(grep -v '^\./usr\(/\|$\)' <<<"$contents" | grep -vx '\./')" ]

root=$tmp/root
dpkg-deb -x "$deb" "$root"
check "the unpacked entry passes desktop-file-validate" desktop-file-validate "$root/usr/share/applications/$id.desktop"
for p in tesselog tesselog_invoke catchup_runner; do
  check "$p: every linked library found" test -z "$(ldd "$root/usr/bin/$p" | grep 'not found')"
  check "$p: stripped" bash -c "! readelf -S '$root/usr/bin/$p' | grep -q '\.debug_info'"
done
[ "$failures" = 0 ]
