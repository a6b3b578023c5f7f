# bash completion for velorin-cli: commands, options, files, and disc labels from the
# catalogue (asked of velorin-cli itself, with the --db on the line when there is one).
# Self-contained: it needs no helper from the bash-completion package.

# Removes the shell's quoting from $1 as far as it goes, an unterminated quote included.
_velorin_cli_dequote()
{
    local s=$1 out= quote= c
    while [[ -n $s ]]; do
        c=${s:0:1} s=${s:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else out+=$c; fi
        elif [[ $c == '\' ]]; then
            if [[ $quote == '"' && $s != [\\\"\$\`]* ]]; then
                out+=$c
            else
                out+=${s:0:1} s=${s:1}
            fi
        elif [[ $c == '"' ]]; then
            if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
        elif [[ -z $quote && $c == "'" ]]; then
            quote="'"
        else
            out+=$c
        fi
    done
    _velorin_cli_text=$out
}

# Splits the line up to the cursor into whole, dequoted arguments: COMP_WORDS breaks a
# label at ':' or '=', and a label may hold both. The last one is the argument being typed.
_velorin_cli_split()
{
    local s=$1 word= quote= started= c
    _velorin_cli_words=()
    while [[ -n $s ]]; do
        c=${s:0:1} s=${s:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else word+=$c; fi
        elif [[ $c == '\' ]]; then
            started=1
            if [[ $quote == '"' && $s != [\\\"\$\`]* ]]; then
                word+=$c
            else
                word+=${s:0:1} s=${s:1}
            fi
        elif [[ $c == '"' ]]; then
            started=1
            if [[ $quote == '"' ]]; then quote=; else quote='"'; fi
        elif [[ -z $quote && $c == "'" ]]; then
            started=1 quote="'"
        elif [[ -z $quote && ($c == ' ' || $c == $'\t') ]]; then
            [[ -n $started ]] && _velorin_cli_words+=("$word")
            word= started=
        else
            started=1 word+=$c
        fi
    done
    _velorin_cli_words+=("$word")
}

# Offers each label that starts with what is typed. Readline replaces only the text after the
# last ':' or '=' of the argument, so each label is cut to that part; -o filenames makes
# readline quote what it inserts the way the argument is quoted (spaces, quotes, non-ASCII).
_velorin_cli_labels()
{
    local -a cli=("$1") labels
    [[ -n $2 ]] && cli+=(--db "$2")
    local typed=$3 skip=$(( ${#3} - ${#4} )) label
    mapfile -t labels < <("${cli[@]}" discs --labels 2>/dev/null)
    for label in "${labels[@]}"; do
        [[ -n $label && $label == "$typed"* ]] && COMPREPLY+=("${label:skip}")
    done
}

# Offers the folders inside a disc below what is typed ("DATA/Mu", "A/B\Mu"), in the form it is
# typed in: "/" separates unless the path holds a "\", as velorin-cli reads it. A name holding
# "/" cannot be written with "/" and is left out there. Each is offered with its separator, so
# that the next Tab goes on down.
_velorin_cli_folders()
{
    local -a cli=("$1") names
    [[ -n $2 ]] && cli+=(--db "$2")
    local typed=$3 skip=$(( ${#3} - ${#4} )) sep=/ name candidate
    [[ $typed == *\\* ]] && sep='\'
    local folder=${typed%"$sep"*} start=${typed##*"$sep"}
    mapfile -d '' -t names < <("${cli[@]}" ls --folders --null -- "$folder$sep" 2>/dev/null)
    for name in "${names[@]}"; do
        [[ $sep == / && $name == */* ]] && continue
        [[ $name == "$start"* ]] || continue
        candidate=$folder$sep$name$sep
        COMPREPLY+=("${candidate:skip}")
    done
    compopt -o nospace 2>/dev/null
}

_velorin_cli_files()
{
    local file
    while IFS= read -r file; do COMPREPLY+=("$file"); done < <(compgen -f -- "$1")
}

_velorin_cli()
{
    COMPREPLY=()
    compopt -o filenames 2>/dev/null

    local word=${COMP_WORDS[COMP_CWORD]}
    [[ $word == *[^$COMP_WORDBREAKS]* ]] || word=
    _velorin_cli_dequote "$word"
    local text=$_velorin_cli_text  # what readline will replace, dequoted

    _velorin_cli_split "${COMP_LINE:0:COMP_POINT}"
    local -a args=("${_velorin_cli_words[@]}")
    local cur=${args[${#args[@]}-1]}
    local prev=
    (( ${#args[@]} > 1 )) && prev=${args[${#args[@]}-2]}

    local program=${args[0]} db= command= i=1
    [[ $program == '~/'* ]] && program=$HOME/${program:2}
    # Options before the command, then the command.
    while (( i < ${#args[@]} - 1 )); do
        case ${args[i]} in
            --db) db=${args[i+1]}; ((i += 2)); continue ;;
            --db=*) db=${args[i]#--db=} ;;
            --*) ;;
            *) command=${args[i]}; break ;;
        esac
        ((i++))
    done
    [[ $db == '~/'* ]] && db=$HOME/${db:2}

    if [[ -z $command ]]; then
        if [[ $prev == --db ]]; then
            _velorin_cli_files "$text"
        elif [[ $cur == --db=* ]]; then
            _velorin_cli_files "$text"
        else
            local option
            for option in --db --help --version add discs ls export check find rename rm rescan info note copy; do
                [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
            done
        fi
        return
    fi

    # The arguments after the command: options apart, and the positional ones counted.
    local -a positional=()
    local j=$((i + 1))
    # Options may follow the command's words too; --db among them names the catalogue.
    while (( j < ${#args[@]} - 1 )); do
        if [[ ${args[j]} == --db ]]; then
            db=${args[j+1]}; ((j += 2)); continue
        fi
        [[ ${args[j]} == --db=* ]] && db=${args[j]#--db=}
        if [[ ($command == add || $command == rescan) && ( ${args[j]} == --label || ${args[j]} == -l ) ]] \
              || [[ $command == copy && ( ${args[j]} == --to || ${args[j]} == -t || ${args[j]} == --from || ${args[j]} == -f ) ]] \
              || [[ $command == find && ( ${args[j]} == --disc
              || ${args[j]} == -d || ${args[j]} == --min-size || ${args[j]} == --max-size || ${args[j]} == --limit
              || ${args[j]} == --newer || ${args[j]} == --older || ${args[j]} == --sort
              || ${args[j]} == -l ) ]]; then
            ((j += 2)); continue
        fi
        [[ ${args[j]} == -?* ]] || positional+=("${args[j]}")
        ((j++))
    done
    [[ $db == '~/'* ]] && db=$HOME/${db:2}

    local -a options=(--help)
    case $command in
        add) options+=(--label) ;;
        discs) options+=(--json --labels --null) ;;
        ls) options+=(--json --null --folders --files) ;;
        find) options+=(--disc --files --folders --min-size --max-size --newer --older --sort --limit --json --null) ;;
        rescan) options+=(--label) ;;
        rm) options+=(--yes --null) ;;
        info) options+=(--json --null) ;;
        copy) options+=(--to --from) ;;
    esac
    if [[ $cur == -* ]]; then
        local option
        for option in "${options[@]}"; do
            [[ $option == "$cur"* ]] && COMPREPLY+=("$option")
        done
        return
    fi

    case $command in
        add)
            [[ $prev == --label || $prev == -l ]] && return  # a new label: nothing to offer
            (( ${#positional[@]} == 0 )) && _velorin_cli_files "$text"
            ;;
        ls)
            if (( ${#positional[@]} == 0 )); then
                if [[ $cur == */* || $cur == *\\* ]]; then
                    _velorin_cli_folders "$program" "$db" "$cur" "$text"
                else
                    _velorin_cli_labels "$program" "$db" "$cur" "$text"
                fi
            fi
            ;;
        find)
            # A pattern is the user's own; a disc after --disc is a label.
            [[ $prev == --disc || $prev == -d ]] && _velorin_cli_labels "$program" "$db" "$cur" "$text"
            ;;
        rename | rm | info | note)
            # The label of a disc comes first; the new label or the note is the user's own.
            (( ${#positional[@]} == 0 )) && _velorin_cli_labels "$program" "$db" "$cur" "$text"
            ;;
        rescan)
            [[ $prev == --label || $prev == -l ]] && return
            if (( ${#positional[@]} == 0 )); then
                _velorin_cli_labels "$program" "$db" "$cur" "$text"
            elif (( ${#positional[@]} == 1 )); then
                _velorin_cli_files "$text"
            fi
            ;;
        copy)
            # The other catalogue: a file is all there is to offer (a server's location is typed).
            [[ $prev == --to || $prev == -t || $prev == --from || $prev == -f ]] && _velorin_cli_files "$text"
            ;;
        export)
            if (( ${#positional[@]} == 0 )); then
                _velorin_cli_labels "$program" "$db" "$cur" "$text"
            elif (( ${#positional[@]} == 1 )); then
                _velorin_cli_files "$text"
            fi
            ;;
    esac
}

complete -F _velorin_cli velorin-cli
