#!/usr/bin/env bash
# Runs one of the distribution's validators over what Velorin installs. Exits 77 (the test's
# SKIP_RETURN_CODE) when the validator is not installed: scripts/install-deps installs them.
#   validate.sh desktop  DESKTOP_FILE
#   validate.sh metainfo METAINFO_FILE
#   validate.sh deb      BUILD_DIR      (makes the .deb with cpack in a temporary folder)
set -euo pipefail
kind=$1 target=$2
app_id=org.velorin.Velorin

need() {
  command -v "$1" > /dev/null || { echo "SKIP: $1 is not installed"; exit 77; }
}

case $kind in
desktop)
  need desktop-file-validate
  desktop-file-validate "$target"
  grep -qx "Icon=$app_id" "$target" || { echo "FAIL: Icon= is not $app_id"; exit 1; }
  [[ $(basename "$target") == "$app_id.desktop" ]] || { echo "FAIL: the file is not $app_id.desktop"; exit 1; }
  echo "desktop-file-validate: $target is valid"
  ;;
metainfo)
  need appstreamcli
  appstreamcli validate --no-net --pedantic "$target"
  grep -q "<id>$app_id</id>" "$target" || { echo "FAIL: the id is not $app_id"; exit 1; }
  grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$target" \
    || { echo "FAIL: the launchable is not $app_id.desktop"; exit 1; }
  ;;
deb)
  need lintian
  need cpack
  need dpkg-deb
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cpack -G DEB --config "$target/CPackConfig.cmake" -B "$tmp" > "$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log"; exit 1; }
  debs=("$tmp"/velorin_*.deb)
  deb=${debs[0]}
  [[ -f $deb ]] || { echo "FAIL: cpack made no velorin_*.deb"; ls "$tmp"; exit 1; }
  echo "== $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Architecture Section Maintainer Depends
  failures=0
  check() { if ! eval "$2"; then echo "FAIL: $1"; ((++failures)); fi; }
  fields() { dpkg-deb --field "$deb" "$1"; }
  check "the package is called velorin" '[[ $(fields Package) == velorin ]]'
  check "the section is set" '[[ -n $(fields Section) ]]'
  check "the maintainer has an address" '[[ $(fields Maintainer) == *"<"*@*">" ]]'
  # From dpkg-shlibdeps, and the SQLite driver that Qt loads as a plugin.
  for dep in libqt6widgets6 libqt6sql6 libiso9660 libc6 libqt6sql6-sqlite; do
    check "Depends names $dep" '[[ $(fields Depends) == *"$dep"* ]]'
  done
  dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$tmp/files"
  for file in /usr/bin/velorin /usr/bin/velorin-cli \
      /usr/share/applications/$app_id.desktop /usr/share/metainfo/$app_id.metainfo.xml \
      /usr/share/man/man1/velorin.1.gz /usr/share/man/man1/velorin-cli.1.gz \
      /usr/share/bash-completion/completions/velorin-cli /usr/share/doc/velorin/copyright; do
    check "the package holds $file" 'grep -qx "$file" "$tmp/files"'
  done
  for size in 16 32 48 64 128 256; do
    file=/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    check "the package holds $file" 'grep -qx "$file" "$tmp/files"'
  done
  check "nothing outside /usr" '! grep -v "^/usr/" "$tmp/files" | grep -q .'
  echo "== lintian"
  # Errors fail the test; warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "FAIL: lintian found errors"; ((++failures)); }
  echo "$failures problems"
  ((failures == 0))
  ;;
*)
  echo "usage: validate.sh desktop|metainfo|deb FILE"; exit 2
  ;;
esac
