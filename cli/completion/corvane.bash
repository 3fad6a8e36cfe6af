# bash completion for corvane: subcommands, options, their values, and the ids of running
# processes where a PID is asked for.

# The running processes' ids.
_corvane_pids() {
    local d
    for d in /proc/[0-9]*; do
        printf '%s\n' "${d#/proc/}"
    done
}

# The running processes' names, as /proc/PID/comm gives them.
_corvane_names() {
    local f name
    for f in /proc/[0-9]*/comm; do
        # A process may end between the glob and the read.
        { read -r name <"$f"; } 2>/dev/null && printf '%s\n' "$name"
    done | sort -u
}

# The keys of a subcommand's table, for -o/--columns and --sort, as the program itself lists them
# in its help ("Keys: pid, name", wrapped onto indented lines); every table's for a subcommand
# without a table of its own.
_corvane_keys() {
    local tables=$1 t
    case $tables in
        processes | detail | memory | modules | drivers) ;;
        *) tables="processes detail memory modules drivers" ;;
    esac
    for t in $tables; do
        "${COMP_WORDS[0]}" help "$t" 2>/dev/null |
            awk '/^Keys: / { on = 1; sub(/^Keys: /, ""); print; next } on && /^ / { print; next } { on = 0 }'
    done | tr -s ', ' '\n\n' | awk 'NF && !seen[$0]++'
}

_corvane() {
    local cur prev words cword
    if declare -F _init_completion >/dev/null; then
        _init_completion -n =, || return
    else
        COMPREPLY=()
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD - 1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local subcommands="processes detail memory modules drivers call typelib metrics help"
    local options="--json --csv --raw --formatted --captions --no-headers -o --columns --sort
        --binding -h --help --version"

    # The subcommand and how many arguments it has been given so far.
    local sub="" nargs=0 i w
    for ((i = 1; i < cword; i++)); do
        w=${words[i]}
        case $w in
            -o | --columns | --sort | --binding | --pid | --name | --exposition | --textfile | \
                --group-by) ((i++)) ;;
            -*) ;;
            *) if [ -z "$sub" ]; then sub=$w; else ((nargs++)); fi ;;
        esac
    done

    case $prev in
        --binding)
            mapfile -t COMPREPLY < <(compgen -W "late early" -- "$cur")
            return ;;
        -o | --columns | --sort)
            # A comma-separated list: complete its last item; --sort takes -KEY too.
            local head="" item=$cur sign=""
            if [[ $cur == *,* ]]; then
                head=${cur%,*},
                item=${cur##*,}
            fi
            if [ "$prev" = --sort ] && [[ $item == -* ]]; then
                sign=-
                item=${item#-}
            fi
            mapfile -t COMPREPLY < <(compgen -P "$head$sign" -W "$(_corvane_keys "$sub")" -- "$item")
            compopt -o nospace 2>/dev/null
            return ;;
        --pid)
            mapfile -t COMPREPLY < <(compgen -W "$(_corvane_pids)" -- "$cur")
            return ;;
        --name)
            mapfile -t COMPREPLY < <(compgen -W "$(_corvane_names)" -- "$cur")
            return ;;
        --exposition)
            mapfile -t COMPREPLY < <(compgen -W "openmetrics prometheus" -- "$cur")
            return ;;
        --textfile)
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            compopt -o filenames 2>/dev/null
            return ;;
        --group-by)
            mapfile -t COMPREPLY < <(compgen -W "name pid" -- "$cur")
            return ;;
    esac

    if [[ $cur == -* ]]; then
        local more=""
        case $sub in
            processes) more="--pid --name" ;;
            # The table options do not apply to it.
            metrics) options="--binding -h --help"
                more="--group-by --modules --pid --name --exposition --textfile" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options $more" -- "$cur")
        return
    fi

    case $sub in
        "") mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur") ;;
        detail | memory | modules)
            [ "$nargs" -eq 0 ] && mapfile -t COMPREPLY < <(compgen -W "$(_corvane_pids)" -- "$cur") ;;
        call)
            if [ "$nargs" -eq 0 ]; then
                mapfile -t COMPREPLY < <(compgen -W "0 1 2 3 4" -- "$cur")
            elif [ "$nargs" -eq 1 ]; then
                mapfile -t COMPREPLY < <(compgen -W "$(_corvane_pids)" -- "$cur")
            fi ;;
        help)
            [ "$nargs" -eq 0 ] && mapfile -t COMPREPLY < <(compgen -W "$subcommands" -- "$cur") ;;
    esac
}

complete -F _corvane corvane
