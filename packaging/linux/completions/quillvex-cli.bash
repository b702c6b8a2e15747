# bash completion of quillvex-cli: its commands, then each command's options, and files or
# folders where an option takes one.
_quillvex_cli() {
    local cur prev words cword
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="status create join open unlock recover lock passwd check reset config"
    local globals="--config-dir --verbose --version --help"

    case $prev in
    --config-dir | --vault | --shield)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    --face | --voice)
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    --level)
        COMPREPLY=($(compgen -W "1 2 3 4" -- "$cur"))
        return
        ;;
    --drive)
        COMPREPLY=($(compgen -W "D: E: F: G: H: V: W: X: Y: Z:" -- "$cur"))
        return
        ;;
    esac

    # The command is the first word that is not an option (or the folder of --config-dir).
    local command="" i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        --config-dir) ((i++)) ;;
        -*) ;;
        *)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    if [ -z "$command" ]; then
        COMPREPLY=($(compgen -W "$commands $globals" -- "$cur"))
        return
    fi

    local options=""
    case $command in
    status) options="--json" ;;
    create) options="--vault --level --drive --ftp-host --ftp-port --ftp-user --ftp-path --password-stdin --force" ;;
    join) options="--drive --ftp-host --ftp-port --ftp-user --ftp-path --password-stdin" ;;
    open) options="--vault --drive" ;;
    unlock) options="--password-stdin --face --voice --no-mount --shield --no-lock-on-sleep" ;;
    recover) options="--phrases-stdin --no-mount --shield --no-lock-on-sleep" ;;
    lock) options="--force --timeout" ;;
    passwd) options="--password-stdin" ;;
    check) options="--repair --password-stdin --face --voice" ;;
    reset) options="--yes --force" ;;
    config)
        if [ "$COMP_CWORD" -eq $((i + 1)) ]; then
            COMPREPLY=($(compgen -W "get set" -- "$cur"))
        elif [ "$COMP_CWORD" -eq $((i + 2)) ]; then
            COMPREPLY=($(compgen -W "drive_letter auto_lock_minutes monitor_sensitivity minimize_to_tray lock_on_screen_lock lock_on_sleep lock_on_session_end" -- "$cur"))
        fi
        return
        ;;
    esac
    COMPREPLY=($(compgen -W "$options --help --verbose" -- "$cur"))
}
complete -F _quillvex_cli quillvex-cli
