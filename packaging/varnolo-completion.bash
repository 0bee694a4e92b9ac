# Bash completion for varnolo: its options, what a serial port leads to (synth, jack, the MIDI
# inputs of a running JACK server after jack:, alsa, the ALSA sequencer's writable ports after
# alsa:, wav:FILE, capture:FILE, null, the serial ports and raw MIDI devices there are), the
# values of the
# settings that take one of a few, and songs (MIDI files, playlists and folders). Installed as
# share/bash-completion/completions/varnolo, which bash-completion loads on first use; it needs
# nothing of bash-completion itself.

_varnolo_options=(--device= --com1= --com2= --soundfont= --video= --scale= --virtual --rtc=
    --keys= --snapshot= --merge --no-merge --priority= --render= --format= --max-time= --start= --play --port=
    --loop --shuffle --shuffle= --speed= --transpose= --volume= --reset= --reset-wait= --image=
    --list-devices --help --version -d -o -p -h -V)

# The key script's first items: the keys the program acts on, the player's own and the others.
_varnolo_key_items=(F10 Left Right Tab Up Down F1 F9 Pause PgUp PgDn seek: y end snap: @)

# Adds to COMPREPLY what compgen gives for these arguments, a line each.
_varnolo_add() {
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen "$@")
}

# Adds to COMPREPLY the folders under WORD and its files; with a PATTERN (an extglob) only the
# files that match it, in either case.
_varnolo_files() {
    local word=$1 pattern=$2 file
    local -a found
    mapfile -t found < <(compgen -f -- "$word")
    for file in "${found[@]}"; do
        # shellcheck disable=SC2053 # the pattern is a pattern
        if [[ -d $file || -z $pattern || ${file,,} == $pattern ]]; then
            COMPREPLY+=("$file")
        fi
    done
}

# Adds to COMPREPLY the MIDI inputs of the running JACK server that start with WORD, as the
# player lists them (`varnolo --list-devices`, the player being completed or the one on the
# PATH; it starts no server), quoted as the shell reads them.
_varnolo_jack_inputs() {
    local word=$1 program=${COMP_WORDS[0]} line in_jack=0
    [[ $program == */* && -x $program ]] || program=varnolo
    command -v "$program" >/dev/null 2>&1 || return 0
    while IFS= read -r line; do
        if [[ $line == "JACK MIDI inputs:" ]]; then
            in_jack=1
        elif [[ $line != " "* ]]; then
            in_jack=0
        elif ((in_jack)) && [[ $line == "  jack:"* ]]; then
            # The target, before the two blanks that set off its alias.
            line=${line#  }
            line=${line%%  *}
            [[ $line == "$word"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
        fi
    done < <(timeout 3 "$program" --list-devices 2>/dev/null)
}

# Adds to COMPREPLY what a port can lead to.
_varnolo_targets() {
    local word=$1 device i first
    case $word in
    wav:* | capture:*)
        # A file after the prefix.
        first=${#COMPREPLY[@]}
        _varnolo_files "${word#*:}"
        for ((i = first; i < ${#COMPREPLY[@]}; ++i)); do
            COMPREPLY[i]=${word%%:*}:${COMPREPLY[i]}
        done
        ;;
    jack:*)
        _varnolo_jack_inputs "$word"
        ;;
    /* | .*)
        # A device by its path.
        _varnolo_files "$word"
        ;;
    *)
        _varnolo_add -W $'synth\njack\njack:\nalsa\nalsa:\nwav:\ncapture:\nnull' -- "$word"
        # The sequencer's ports others may write to, as the kernel lists them ("(RWe-)").
        local ports= clients=/proc/asound/seq/clients
        [[ -r $clients ]] &&
            ports=$(awk '/^Client/ { c = $2 } /^ +Port/ && $NF ~ /W/ { print "alsa:" c ":" $2 }' \
                "$clients")
        [[ -n $ports ]] && _varnolo_add -W "$ports" -- "$word"
        local -a devices=()
        for device in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM* /dev/snd/midiC*D*; do
            [[ -e $device ]] && devices+=("$device")
        done
        ((${#devices[@]})) && _varnolo_add -W "$(printf '%s\n' "${devices[@]}")" -- "$word"
        ;;
    esac
}

# Adds to COMPREPLY the values an option takes.
_varnolo_values() {
    local option=$1 word=$2
    case $option in
    -d | --device | --com1 | --com2) _varnolo_targets "$word" ;;
    --video) _varnolo_add -W $'sdl\nterm\nnone' -- "$word" ;;
    --scale) _varnolo_add -W $'sharp\ninteger' -- "$word" ;;
    --priority) _varnolo_add -W $'realtime\nnormal' -- "$word" ;;
    --port) _varnolo_add -W $'1\n2' -- "$word" ;;
    --reset) _varnolo_add -W $'gm\ngs\nxg\nnone' -- "$word" ;;
    --image) _varnolo_add -W $'whole\n131072' -- "$word" ;;
    --soundfont) _varnolo_files "$word" '*.sf[23]' ;;
    -o | --render)
        [[ -z $word || $word == - ]] && COMPREPLY+=(-)
        _varnolo_files "$word" '*.@(wav|flac|ogg|aiff|aif|txt|log)'
        ;;
    --format) _varnolo_add -W $'wav\nflac\nogg\naiff\ncapture' -- "$word" ;;
    --snapshot) _varnolo_files "$word" '*.@(png|pbm)' ;;
    --keys) _varnolo_add -W "$(printf '%s\n' "${_varnolo_key_items[@]}")" -- "$word" ;;
    esac
}

_varnolo() {
    shopt -s extglob
    # The word as typed, with any '=' and ':' in it, which bash splits off.
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local before=${line%"$word"}
    before=${before%"${before##*[![:space:]]}"}
    local previous=${before##*[[:space:]]} i
    COMPREPLY=()
    case $previous in
    -d | -o | --device | --com1 | --com2 | --soundfont | --video | --scale | --rtc | --keys | \
        --snapshot | --priority | --render | --format | --max-time | --start | --port)
        _varnolo_values "$previous" "$word"
        ;;
    *)
        if [[ $word == --*=* ]]; then
            _varnolo_values "${word%%=*}" "${word#*=}"
            for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${word%%=*}=${COMPREPLY[i]}; done
        elif [[ $word == -* ]]; then
            _varnolo_add -W "$(printf '%s\n' "${_varnolo_options[@]}")" -- "$word"
        else
            _varnolo_files "$word" '*.@(mid|midi|std|smf|kar|m3u|m3u8)'
        fi
        ;;
    esac
    # Bash replaces only what follows the last '=' or ':' that splits words.
    local head=${word%"${word##*[=:]}"}
    if [[ -n $head && $COMP_WORDBREAKS == *[=:]* ]]; then
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=${COMPREPLY[i]#"$head"}; done
    fi
    # An option that takes a value, a prefix or a folder goes on without a space.
    for i in "${!COMPREPLY[@]}"; do
        if [[ ${COMPREPLY[i]} == *[=:] || -d $head${COMPREPLY[i]} ]]; then
            compopt -o nospace 2>/dev/null
            break
        fi
    done
    return 0
}

complete -F _varnolo varnolo
