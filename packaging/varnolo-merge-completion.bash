# Bash completion for varnolo-merge: its options, then IN, a MIDI file to merge, and OUT, the
# file to write (a MIDI file's name, or a folder on the way to one). Installed as
# share/bash-completion/completions/varnolo-merge, which bash-completion loads on first use.

_varnolo_merge() {
    local word=${COMP_WORDS[COMP_CWORD]} file i songs=0 ended=0
    COMPREPLY=()
    # How many files are named before the word: IN, then OUT, then nothing more.
    for ((i = 1; i < COMP_CWORD; ++i)); do
        if ((ended)) || [[ ${COMP_WORDS[i]} != -* ]]; then
            ((++songs))
        elif [[ ${COMP_WORDS[i]} == -- ]]; then
            ended=1
        fi
    done
    if ((!ended)) && [[ $word == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W $'--help\n--version\n-h\n-V\n--' -- "$word")
        return 0
    fi
    ((songs >= 2)) && return 0
    shopt -s extglob
    local -a found
    mapfile -t found < <(compgen -f -- "$word")
    for file in "${found[@]}"; do
        if [[ -d $file ]]; then
            COMPREPLY+=("$file/")
        elif [[ ${file,,} == *.@(mid|midi|smf|kar|std) ]]; then
            COMPREPLY+=("$file")
        fi
    done
    # A folder goes on without a space, to a file in it.
    for file in "${COMPREPLY[@]}"; do
        if [[ $file == */ ]]; then
            compopt -o nospace 2>/dev/null
            break
        fi
    done
    return 0
}

complete -F _varnolo_merge varnolo-merge
