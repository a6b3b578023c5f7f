#!/usr/bin/env bash
# An installed velorin-cli keeps its catalogue in the per-user data folder, never beside the
# program, unless a Velorin.db beside it is already a regular file of the user's own.
#   installed_catalogue.sh BUILD_DIR
set -uo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" > "$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; exit 1; }
cli=$prefix/bin/velorin-cli
beside=$prefix/bin/Velorin.db
mkdir -p "$tmp/home" "$tmp/data" "$tmp/disc/Music" && echo hello > "$tmp/disc/Music/song.txt"
label="Installed disc Ω"

failures=0 checks=0
check() {
  ((++checks))
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; ((++failures)); fi
}
# Runs the installed tool with a home and a data folder of the test's own.
run() { HOME=$tmp/home XDG_DATA_HOME=$1 "$cli" "${@:2}"; }

run "$tmp/data" add "$tmp/disc" --label "$label" > "$tmp/add.out" 2>&1
check "add without --db succeeds" '[[ $? -eq 0 ]] || { cat "$tmp/add.out"; false; }'
check "the catalogue is \$XDG_DATA_HOME/Velorin/Velorin.db" '[[ -f $tmp/data/Velorin/Velorin.db ]]'
check "no catalogue beside the installed program" '[[ ! -e $beside ]]'
check "discs lists the disc" 'run "$tmp/data" discs --labels | grep -qxF "$label"'
check "discs lists the disc (table)" 'run "$tmp/data" discs | grep -qF "$label"'
check "nothing written in HOME when XDG_DATA_HOME is set" '[[ -z $(ls -A "$tmp/home") ]]'

# XDG_DATA_HOME empty: the default, ~/.local/share.
run "" add "$tmp/disc" --label "Second" > "$tmp/add2.out" 2>&1
check "add with XDG_DATA_HOME empty succeeds" '[[ $? -eq 0 ]] || { cat "$tmp/add2.out"; false; }'
check "the catalogue is ~/.local/share/Velorin/Velorin.db" '[[ -f $tmp/home/.local/share/Velorin/Velorin.db ]]'
check "still no catalogue beside the installed program" '[[ ! -e $beside ]]'

# A portable copy: a Velorin.db of the user's own beside the program is the one used.
"$cli" --db "$beside" add "$tmp/disc" --label "Portable" > /dev/null 2>&1
rm -rf "$tmp/data2"
check "with a Velorin.db of the user's beside the program, discs lists its disc" \
  'run "$tmp/data2" discs --labels | grep -qxF Portable'
check "and the per-user folder is not used" '[[ ! -e $tmp/data2/Velorin/Velorin.db ]]'

echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
