#!/usr/bin/env zsh
# The zsh completion of velorin-cli: its helpers that ask velorin-cli for labels and for the
# folders inside a disc, called with the words and prefix the completion system gives them and
# compadd recorded, on a catalogue with awkward labels.
#   completion.zsh VELORIN_CLI COMPLETION_FILE
emulate -L zsh
setopt no_unset
cli=${1:A}
tmp=$(mktemp -d)
trap 'rm -rf $tmp' EXIT
db="$tmp/cata log.db"
mkdir -p $tmp/src/sub/deeper && print hello > $tmp/src/sub/a.txt
for label in "My folder" "Bob's \"best\"" "A/B"; do
  $cli --db $db add $tmp/src --label $label > /dev/null
done
# Only the helpers: the file ends by running the completion, which needs the completion system.
source <(sed '$d' $2)

typeset -a offered
compadd() {
  local suffix= arg
  while [[ $1 == -* ]]; do
    case $1 in
      -S) suffix=$2; shift 2 ;;
      -a) shift; for arg in ${(P)1}; do offered+=("$arg$suffix"); done; return ;;
      --) shift; break ;;
      *) shift ;;
    esac
  done
  for arg; do offered+=("$arg$suffix"); done
}

failures=0
# expect 'ANSWERS|BY|BARS' PREFIX WORD...: the words of the line, the cursor on the last
expect() {
  local want=$1
  PREFIX=$2; shift 2
  words=(velorin-cli "$@"); CURRENT=${#words}
  words[1]=$cli
  offered=()
  $completer
  local got=${(j:|:)${(o)offered}}
  if [[ $got != $want ]]; then
    print -r -- "FAIL: $completer [$PREFIX] offered [$got], expected [$want]"
    (( failures++ ))
  fi
}

completer=_velorin_cli_labels
expect "A/B|Bob's \"best\"|My folder" '' --db $db export ''
completer=_velorin_cli_paths
expect "A/B|Bob's \"best\"|My folder" '' --db $db ls ''
expect 'My folder/sub/' 'My\ folder/' --db $db ls 'My\ folder/'
expect 'My folder/sub/deeper/' 'My\ folder/sub/d' --db $db ls 'My\ folder/sub/d'
expect 'A/B\sub\' 'A/B\\' --db=$db ls 'A/B\\'
expect 'A/B\sub\deeper\' 'A/B\\sub\\' --db=$db ls 'A/B\\sub\\'
expect '' 'Nope/' --db $db ls 'Nope/'
print "$failures failed"
(( failures == 0 ))
