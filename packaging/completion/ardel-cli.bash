# bash completion for ardel-cli: commands, their options, --format values,
# local addresses for --address and files where a file is wanted.
# Installed as share/bash-completion/completions/ardel-cli, where
# bash-completion loads it the first time ardel-cli is completed.

_ardel_cli_files()
{
    # $1: an extension to offer (directories too), or nothing for any file.
    local IFS=$'\n'
    compopt -o filenames 2>/dev/null
    if [[ -n $1 ]]; then
        COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!*.$1" -- "$cur"))
    else
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}

_ardel_cli_addresses()
{
    # The up IPv4 addresses, as the client opens them (no loopback).
    ip -4 -o address show up 2>/dev/null | while read -r _ _ _ cidr _; do
        [[ ${cidr%%/*} == 127.* ]] || printf '%s\n' "${cidr%%/*}"
    done
}

_ardel_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="scan set-ip settings restart write-mac apply"
    local common="--address --log --no-log --verbose --help"
    local passwords="--password-file --password-stdin --password"
    COMPREPLY=()

    # The command is the first argument; "help COMMAND" explains one.
    local cmd=""
    ((COMP_CWORD > 1)) && cmd=${COMP_WORDS[1]}

    case $prev in
    --format)
        COMPREPLY=($(compgen -W "table csv json" -- "$cur"))
        return
        ;;
    --log | --password-file | --report)
        _ardel_cli_files ""
        return
        ;;
    --diff)
        _ardel_cli_files json
        return
        ;;
    --address)
        COMPREPLY=($(compgen -W "$(_ardel_cli_addresses)" -- "$cur"))
        return
        ;;
    --watch | --parallel | --password | --ip | --gateway | --mask | --mac)
        # A value only the user knows.
        return
        ;;
    esac

    if [[ -z $cmd ]]; then
        COMPREPLY=($(compgen -W "$commands help --help --version" -- "$cur"))
        return
    fi

    local options
    case $cmd in
    scan) options="--tavo --parallel --format --watch --diff" ;;
    set-ip) options="$passwords --force" ;;
    settings) options="$passwords --ip --gateway --mask --mac" ;;
    restart) options="$passwords" ;;
    write-mac) options="" ;;
    apply) options="--check --report" ;;
    help | --help | -h)
        ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        return
        ;;
    *) return ;;
    esac

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $common" -- "$cur"))
    elif [[ $cmd == apply ]]; then
        _ardel_cli_files csv
    fi
}

complete -F _ardel_cli ardel-cli
