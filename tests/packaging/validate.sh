#!/usr/bin/env bash
# Runs one of the distribution's validators over what Velorin installs. Exits 77 (the test's
# SKIP_RETURN_CODE) when the validator is not installed: scripts/install-deps installs them.
#   validate.sh desktop  DESKTOP_FILE
#   validate.sh metainfo METAINFO_FILE
#   validate.sh deb      BUILD_DIR      (makes the .deb with cpack in a temporary folder)
set -euo pipefail
kind=$1 target=$2
app_id=org.velorin.velorin

need() {
  command -v "$1" > /dev/null || { echo "SKIP: $1 is not installed"; exit 77; }
}

case $kind in
desktop)
  need desktop-file-validate
  desktop-file-validate "$target"
  grep -qx "Icon=$app_id" "$target" || { echo "FAIL: Icon= is not $app_id"; exit 1; }
  # "Open with Velorin" for ISO 9660 and UDF images (both are application/x-cd-image).
  grep -qx "Exec=velorin %f" "$target" || { echo "FAIL: Exec= does not take a file (%f)"; exit 1; }
  grep -q "^MimeType=.*application/x-cd-image;" "$target" || { echo "FAIL: MimeType= does not offer disc images"; exit 1; }
  [[ $(basename "$target") == "$app_id.desktop" ]] || { echo "FAIL: the file is not $app_id.desktop"; exit 1; }
  echo "desktop-file-validate: $target is valid"
  ;;
metainfo)
  need appstreamcli
  appstreamcli validate --no-net --pedantic "$target"
  grep -q "<id>$app_id</id>" "$target" || { echo "FAIL: the id is not $app_id"; exit 1; }
  for tag in '<project_license>GPL-3.0-or-later</project_license>' '<url type="homepage">' \
      '<screenshot type="default">' '<release version="1.0~rc1"'; do
    grep -qF "$tag" "$target" || { echo "FAIL: the metadata has no $tag"; exit 1; }
  done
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
  check "the version is 1.0~rc1" '[[ $(fields Version) == 1.0~rc1 ]]'
  # From dpkg-shlibdeps: what the programs link, and nothing that none of them uses; and
  # libpq5, which they open only for a server.
  for dep in libqt6widgets6 libiso9660 libc6 libpq5; do
    check "Depends names $dep" '[[ $(fields Depends) == *"$dep"* ]]'
  done
  check "Depends names no Qt SQL" '[[ $(fields Depends) != *libqt6sql6* ]]'
  dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/velorin/copyright > "$tmp/copyright"
  check "the copyright file is machine-readable (DEP-5)" \
    'head -1 "$tmp/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"'
  check "the copyright file gives GPL-3.0-or-later" 'grep -qx "License: GPL-3.0-or-later" "$tmp/copyright"'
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
  # Errors and warnings fail the test, and so does any hardening lintian misses, which it
  # reports only as information.
  lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" > "$tmp/lintian" 2>&1 \
    || { echo "FAIL: lintian found errors or warnings"; ((++failures)); }
  cat "$tmp/lintian"
  # A sanitizer build is made without the hardening flags (the sanitizers check for themselves).
  if [[ "${VELORIN_SANITIZED:-0}" != 1 ]]; then
    check "lintian finds every hardening" '! grep -q "^I: .*hardening" "$tmp/lintian"'
  fi
  echo "$failures problems"
  ((failures == 0))
  ;;
*)
  echo "usage: validate.sh desktop|metainfo|deb FILE"; exit 2
  ;;
esac
