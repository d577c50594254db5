#!/usr/bin/env bash
# Writes the bash completion of tabrix from the program itself, at build time,
# so that it cannot drift from the program it completes:
#   packaging/make_completion.sh TABRIX OUTPUT
# The options are the option lines of `tabrix --help`. What an option's value
# completes to is asked of the program:
#   - a value named PATH, FILE or DIR (FOLDER): files (folders);
#   - a value tabrix takes whatever it is: files;
#   - otherwise the words of the option's help text that tabrix accepts as
#     its value (tried with --version, which writes nothing): those words,
#     and after a comma too when tabrix accepts two of them joined by one.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TABRIX OUTPUT" >&2; exit 2; }
tabrix=$1
output=$2

help=$("$tabrix" --help)
accepts() { "$tabrix" "$1=$2" --version </dev/null >/dev/null 2>&1; }

option_line='^ +(-([[:alnum:]]), )?(--[[:alnum:]][[:alnum:]-]*)( ([A-Z][A-Z_]*))?( |$)'
all_options=()
cases=""
long="" short="" value="" block=""

# One case of the completion function for the option just read.
finish_option() {
    [ -n "$long" ] && [ -n "$value" ] || return 0
    local pattern=$long action words=() word
    [ -n "$short" ] && pattern="$short|$long"
    case $value in
        DIR | FOLDER) action='_tabrix_files "$cur" -d' ;;
        PATH | FILE | *_PATH | *_FILE) action='_tabrix_files "$cur"' ;;
        *)
            if accepts "$long" "tabrix-accepts-any-value"; then
                action='_tabrix_files "$cur"'
            else
                for word in $(tr -cs 'a-z0-9_-' '\n' <<<"$block" | grep -E '^[a-z][a-z0-9_-]*$' | sort -u); do
                    accepts "$long" "$word" && words+=("$word")
                done
                if [ ${#words[@]} -eq 0 ]; then
                    action=':'  # a number or a name nothing here can guess
                elif [ ${#words[@]} -ge 2 ] && accepts "$long" "${words[0]},${words[1]}"; then
                    action="_tabrix_list '${words[*]}' \"\$cur\""
                else
                    action="COMPREPLY=(\$(compgen -W '${words[*]}' -- \"\$cur\"))"
                fi
            fi
            ;;
    esac
    cases+="        $pattern) $action; return ;;"$'\n'
}

while IFS= read -r line; do
    if [[ $line =~ $option_line ]]; then
        finish_option
        short=${BASH_REMATCH[2]:+-${BASH_REMATCH[2]}}
        long=${BASH_REMATCH[3]}
        value=${BASH_REMATCH[5]}
        block=${line#*"$long"}
        all_options+=("$long")
        [ -n "$short" ] && all_options+=("$short")
    elif [[ $line =~ ^[[:space:]]+[^[:space:]] ]] && [ -n "$long" ]; then
        block+=" $line"
    else
        finish_option
        long="" short="" value="" block=""
    fi
done <<<"$help"
finish_option

[ ${#all_options[@]} -gt 0 ] || { echo "$0: no option lines in the help text of $tabrix" >&2; exit 1; }

cat >"$output.new" <<EOF
# bash completion for tabrix                               -*- shell-script -*-
# Written from the program's --help at build time by packaging/make_completion.sh.

# Files (folders with -d) for the word being completed.
_tabrix_files()
{
    if declare -F _filedir >/dev/null; then
        cur=\$1 _filedir \${2:+-d}
        return
    fi
    compopt -o filenames 2>/dev/null
    local IFS=\$'\\n'
    COMPREPLY=(\$(compgen \${2:--f} -- "\$1"))
}

# A comma list: the last item after the last comma is completed.
_tabrix_list()
{
    local done= item=\$2
    if [[ \$item == *,* ]]; then
        done=\${item%,*},
        item=\${item##*,}
    fi
    compopt -o nospace 2>/dev/null
    COMPREPLY=(\$(compgen -P "\$done" -W "\$1" -- "\$item"))
}

_tabrix()
{
    local cword=\$COMP_CWORD i
    # compgen -F, as scripts call it, passes -1: the last word.
    ((cword >= 0)) || cword=\$((\${#COMP_WORDS[@]} - 1))
    local cur=\${COMP_WORDS[cword]} option=
    ((cword >= 1)) && option=\${COMP_WORDS[cword-1]}
    # bash splits "--name=value" at the "=".
    if [[ \$cur == = ]]; then
        cur=
    elif [[ \$option == = ]] && ((cword >= 2)); then
        option=\${COMP_WORDS[cword-2]}
    fi
    for ((i = 1; i < cword; i++)); do
        if [[ \${COMP_WORDS[i]} == -- ]]; then
            _tabrix_files "\$cur"
            return
        fi
    done
    case \$option in
$cases    esac
    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W '${all_options[*]}' -- "\$cur"))
        return
    fi
    _tabrix_files "\$cur"
}
complete -F _tabrix tabrix
EOF
mv "$output.new" "$output"
