# bash completion for songtidy-cli
_songtidy_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} command=${COMP_WORDS[1]}
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "show set rename repair repair-names cover undo --code-page --help --version" -- "$cur"))
        return
    fi
    local options="--help -r --recursive --code-page"
    case $command in
    show) options+=" --json --no-cache" ;;
    set) options+=" --artist --album --year --comment --title --track --genre --composer --copyright --url --encoded-by --lyrics --user-url --version --album-artist --disc --dry-run" ;;
    repair) options+=" --dry-run --from --drop-id3v1" ;;
    repair-names) options+=" --dry-run --number-collisions" ;;
    rename) options+=" --rule --dry-run --number-collisions" ;;
    cover)
        if ((COMP_CWORD == 2)); then
            COMPREPLY=($(compgen -W "show extract set remove --help" -- "$cur"))
            return
        fi
        case ${COMP_WORDS[2]} in
        show) options+=" --json" ;;
        extract) options+=" --to" ;;
        set) options+=" --image --from-folder --never-smaller --dry-run" ;;
        remove) options+=" --keep-front --dry-run" ;;
        esac
        ;;
    undo) options="--help" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -o filenames -F _songtidy_cli songtidy-cli
