#!/usr/bin/env bash
# The bash completion of velorin-cli, called as bash calls it (COMP_LINE, COMP_POINT,
# COMP_WORDS split at COMP_WORDBREAKS, COMP_CWORD), on a catalogue with awkward labels.
#   completion.sh VELORIN_CLI COMPLETION_FILE
set -uo pipefail
cli=$(realpath "$1")
source "$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
db="$tmp/cata log.db"
mkdir -p "$tmp/work/src/sub" && echo hello > "$tmp/work/src/sub/a.txt" && touch "$tmp/work/notes.txt"
for label in "My folder" "My other" "Bob's \"best\"" "Čćž Música" "A:B=C"; do
  "$cli" --db "$db" add "$tmp/work/src" --label "$label" > /dev/null || { echo "cannot add $label"; exit 1; }
done
cd "$tmp/work"
PATH="$(dirname "$cli"):$PATH"
quoted_db=$(printf '%q' "$db")

failures=0 checks=0
# expect 'ANSWERS|SEPARATED|BY|BARS' LINE WORD... : the words are COMP_WORDS, the last one the current
expect() {
  local want=$1 line=$2; shift 2
  COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
  _velorin_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd'|')
  want=$(tr '|' '\n' <<< "$want" | LC_ALL=C sort | paste -sd'|')
  ((checks++))
  if [[ $got != "$want" ]]; then
    echo "FAIL: [$line] offered [$got], expected [$want]"
    ((failures++))
  fi
}

expect '--db|--help|--version|add|check|copy|discs|export|find|info|ls|note|rename|rescan|rm' 'velorin-cli ' velorin-cli ''
expect 'discs' 'velorin-cli di' velorin-cli di
expect 'My folder|My other' "velorin-cli --db $quoted_db ls My" velorin-cli --db "$quoted_db" ls My
expect 'My folder' "velorin-cli --db $quoted_db ls 'My f" velorin-cli --db "$quoted_db" ls "'My f"
expect 'My other' "velorin-cli --db $quoted_db ls My\\ o" velorin-cli --db "$quoted_db" ls 'My\ o'
expect 'My other' "velorin-cli --db $quoted_db ls \"My o" velorin-cli --db "$quoted_db" ls '"My o'
expect "Bob's \"best\"" "velorin-cli --db $quoted_db export Bo" velorin-cli --db "$quoted_db" export Bo
expect "Bob's \"best\"" "velorin-cli --db $quoted_db export Bob\\'s\\ \\\"" velorin-cli --db "$quoted_db" export "Bob\\'s\\ \\\""
expect 'Čćž Música' "velorin-cli --db $quoted_db export Čć" velorin-cli --db "$quoted_db" export Čć
# COMP_WORDS breaks at ':' and '=', and readline replaces only what follows the last of them.
expect 'B=C' "velorin-cli --db $quoted_db ls A:" velorin-cli --db "$quoted_db" ls A :
expect 'C' "velorin-cli --db $quoted_db ls A:B=" velorin-cli --db "$quoted_db" ls A : B =
expect 'My folder|My other' "velorin-cli --db=$quoted_db ls M" velorin-cli --db = "$quoted_db" ls M
expect '' "velorin-cli --db $quoted_db ls Zzz" velorin-cli --db "$quoted_db" ls Zzz
# Folders inside a disc, in the form they are typed in: "/" or, once the path holds one, "\".
expect 'My folder/sub/' "velorin-cli --db $quoted_db ls My\\ folder/" velorin-cli --db "$quoted_db" ls 'My\ folder/'
expect 'My folder/sub/' "velorin-cli --db $quoted_db ls 'My folder/s" velorin-cli --db "$quoted_db" ls "'My folder/s"
expect 'My folder\sub\' "velorin-cli --db $quoted_db ls 'My folder\s" velorin-cli --db "$quoted_db" ls "'My folder\s"
expect '' "velorin-cli --db $quoted_db ls 'My folder/x" velorin-cli --db "$quoted_db" ls "'My folder/x"
expect '' "velorin-cli --db $quoted_db ls 'My folder/sub/" velorin-cli --db "$quoted_db" ls "'My folder/sub/"
expect 'C/sub/' "velorin-cli --db $quoted_db ls A:B=C/" velorin-cli --db "$quoted_db" ls A : B = C/
# --db after the command still names the catalogue.
expect 'My folder/sub/' "velorin-cli ls --db $quoted_db 'My folder/" velorin-cli ls --db "$quoted_db" "'My folder/"
expect '' "velorin-cli --db $quoted_db ls 'My folder' " velorin-cli --db "$quoted_db" ls "'My folder'" ''
expect '--help|--json|--labels|--null' "velorin-cli --db $quoted_db discs --" velorin-cli --db "$quoted_db" discs --
expect '--files|--folders|--help|--json|--null' "velorin-cli ls --" velorin-cli ls --
expect '--help|--label' "velorin-cli add src --" velorin-cli add src --
expect '' "velorin-cli add src --label " velorin-cli add src --label ''
expect 'src' "velorin-cli add s" velorin-cli add s
expect 'notes.txt|src' "velorin-cli --db $quoted_db export 'My folder' " velorin-cli --db "$quoted_db" export "'My folder'" ''
expect 'notes.txt' "velorin-cli --db n" velorin-cli --db n
expect 'notes.txt' "velorin-cli --db=n" velorin-cli --db = n
expect '' "velorin-cli --db $quoted_db export 'My folder' x " velorin-cli --db "$quoted_db" export "'My folder'" x ''
expect '--disc|--files|--folders|--help|--json|--limit|--max-size|--min-size|--newer|--null|--older|--sort' "velorin-cli find x --" velorin-cli find x --
expect 'My folder|My other' "velorin-cli --db $quoted_db find x --disc My" velorin-cli --db "$quoted_db" find x --disc My
expect '' "velorin-cli --db $quoted_db find My" velorin-cli --db "$quoted_db" find My
expect '' "velorin-cli find x --limit " velorin-cli find x --limit ''
# The commands that change a disc take its label first, then their own words.
expect 'My folder|My other' "velorin-cli --db $quoted_db rename My" velorin-cli --db "$quoted_db" rename My
expect '' "velorin-cli --db $quoted_db rename 'My folder' My" velorin-cli --db "$quoted_db" rename "'My folder'" My
expect 'My other' "velorin-cli --db $quoted_db rm My\\ o" velorin-cli --db "$quoted_db" rm 'My\ o'
expect '--help|--null|--yes' "velorin-cli rm --" velorin-cli rm --
expect '--help|--json|--null' "velorin-cli info --" velorin-cli info --
expect "Bob's \"best\"" "velorin-cli --db $quoted_db info Bo" velorin-cli --db "$quoted_db" info Bo
expect 'My folder|My other' "velorin-cli --db $quoted_db note My" velorin-cli --db "$quoted_db" note My
expect '' "velorin-cli --db $quoted_db note 'My folder' " velorin-cli --db "$quoted_db" note "'My folder'" ''
# copy names the other catalogue after --to or --from: a file here, and nothing once it is named.
expect '--from|--help|--to' "velorin-cli copy --" velorin-cli copy --
expect 'notes.txt' "velorin-cli copy --to n" velorin-cli copy --to n
expect 'notes.txt' "velorin-cli --db $quoted_db copy --from n" velorin-cli --db "$quoted_db" copy --from n
expect '' "velorin-cli copy --to notes.txt " velorin-cli copy --to notes.txt ''
expect 'My folder|My other' "velorin-cli --db $quoted_db rescan My" velorin-cli --db "$quoted_db" rescan My
expect 'notes.txt|src' "velorin-cli --db $quoted_db rescan 'My folder' " velorin-cli --db "$quoted_db" rescan "'My folder'" ''
expect '' "velorin-cli rescan 'My folder' src --label " velorin-cli rescan "'My folder'" src --label ''
expect '--help|--label' "velorin-cli rescan A src --" velorin-cli rescan A src --
# No catalogue at all: nothing to offer, nothing said.
expect '' "velorin-cli --db $tmp/none.db ls " velorin-cli --db "$tmp/none.db" ls ''

echo "$((checks - failures)) passed, $failures failed"
((failures == 0))
