# bash completion for tondrel-cli                                      -*- shell-script -*-
#
# The commands, their options and the values an option takes are read from the program's own
# --help, so the completion always matches the program it completes (a build folder's copy
# included) and has no list of its own to keep up to date.

# Prints the commands of program $1, separated by blanks: the names listed under
# "Subcommands:" in its --help.
_tondrel_cli_commands()
{
    "$1" --help 2>/dev/null | awk '
        /^[^ ]/ { inList = ($0 == "Subcommands:"); next }
        inList && /^  [a-z]/ { printf "%s ", $1 }'
}

# Prints one line per option of "$1 $2 --help" ($2, the command, may be empty): the option's
# name, a tab, what it takes and, for a choice, a tab and the choices separated by blanks.
# What it takes is "flag" (no value), "choice", "file", "dir" or "value" (a number or anything
# else that no list can offer). "-h,--help" gives two lines. Help lists an option as two
# blanks, its names, the type of its value after one blank, and what it excludes or needs:
# "  --gate INT=0", "  --vary TEXT:{attack,gate} REQUIRED", "  --auto Excludes: --gate".
_tondrel_cli_options()
{
    "$1" ${2:+"$2"} --help 2>/dev/null | awk '
        /^[^ ]/ { inOptions = ($0 == "Options:"); next }
        inOptions && /^  -/ {
            head = substr($0, 3)
            sub(/   *[^ ].*$/, "", head)  # the description starts after two blanks or more
            sub(/ (Excludes|Needs): .*$/, "", head)
            blank = index(head, " ")
            names = blank ? substr(head, 1, blank - 1) : head
            type = blank ? substr(head, blank + 1) : ""
            base = type
            sub(/[:= ].*$/, "", base)  # "INT:INT in [1 - 9]=2" is an INT
            choices = ""
            if (type == "") {
                takes = "flag"
            } else if (match(type, /\{[^}]*\}/)) {
                takes = "choice"
                choices = substr(type, RSTART + 1, RLENGTH - 2)
                gsub(/,/, " ", choices)
            } else if (base == "DIR") {
                takes = "dir"
            } else if (base ~ /^(PATH|FILE|TEXT)$/ || base ~ /[.\/]/) {
                takes = "file"  # PATH, OUT.txt, LABELS.txt
            } else {
                takes = "value"  # INT, MS, DB, ...
            }
            count = split(names, name, ",")
            for (i = 1; i <= count; ++i)
                printf "%s\t%s\t%s\n", name[i], takes, choices
        }'
}

# Sets COMPREPLY to the names that start with $1: WAV files and folders ($2 = wav), folders
# ($2 = dir), or any file ($2 = file).
_tondrel_cli_files()
{
    local prefix=$1
    compopt -o filenames 2>/dev/null
    case $2 in
    wav)
        mapfile -t COMPREPLY < <({
            compgen -d -- "$prefix"
            compgen -f -X '!*.[wW][aA][vV]' -- "$prefix"
        } | sort -u)
        ;;
    dir) mapfile -t COMPREPLY < <(compgen -d -- "$prefix") ;;
    *) mapfile -t COMPREPLY < <(compgen -f -- "$prefix") ;;
    esac
}

_tondrel_cli()
{
    COMPREPLY=()
    local cword=$COMP_CWORD
    local cur=${COMP_WORDS[cword]} prev=""
    local program=${COMP_WORDS[0]}
    program=${program/#\~/$HOME}

    # bash splits "--vary=gate" into "--vary", "=", "gate".
    if [[ $cur == "=" ]]; then
        cur=""
        prev=${COMP_WORDS[cword - 1]}
    elif ((cword >= 2)) && [[ ${COMP_WORDS[cword - 1]} == "=" ]]; then
        prev=${COMP_WORDS[cword - 2]}
    elif ((cword >= 1)); then
        prev=${COMP_WORDS[cword - 1]}
    fi

    local commands command="" i
    commands=$(_tondrel_cli_commands "$program")
    for ((i = 1; i < cword; ++i)); do
        if [[ " $commands " == *" ${COMP_WORDS[i]} "* ]]; then
            command=${COMP_WORDS[i]}
            break
        fi
    done

    local options
    options=$(_tondrel_cli_options "$program" "$command")
    # A program that cannot be run tells nothing; bash's own file names are the best guess.
    if [[ -z $command && $cur != -* && -n $commands ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands" -- "$cur")
        return 0
    fi

    if [[ -n $command && $prev == -* ]]; then
        local name takes choices
        while IFS=$'\t' read -r name takes choices; do
            [[ $name == "$prev" ]] || continue
            case $takes in
            value) return 0 ;;
            choice)
                mapfile -t COMPREPLY < <(compgen -W "$choices" -- "$cur")
                return 0
                ;;
            dir | file)
                _tondrel_cli_files "$cur" "$takes"
                return 0
                ;;
            esac
        done <<<"$options"
    fi

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(cut -f1 <<<"$options")" -- "$cur")
        return 0
    fi
    _tondrel_cli_files "$cur" wav
}

complete -F _tondrel_cli tondrel-cli
