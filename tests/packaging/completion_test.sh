#!/usr/bin/env bash
# completion_test.sh COMPLETION_DIR BIN_DIR
# Loads the bash completion of sealkey and softkey into a plain bash (no bash-completion package)
# with the built programs first on PATH, and completes a table of command lines: each case names
# the words typed (the last one being completed) and a word the completions must hold, or with
# "!" one they must not.
set -u
completion_dir=$1
export PATH="$2:$PATH"

for name in sealkey softkey; do
    # shellcheck disable=SC1090
    source "$completion_dir/$name" || { echo "FAIL: $completion_dir/$name does not load"; exit 1; }
    complete -p "$name" | grep -q -- "-F _$name" || { echo "FAIL: no completion function for $name"; exit 1; }
done

failures=0
check() {
    local expect=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "_${COMP_WORDS[0]}"
    local got=" ${COMPREPLY[*]} "
    if [[ $expect == !* ]]; then
        [[ $got != *" ${expect#!} "* ]] && return
    else
        [[ $got == *" $expect "* ]] && return
    fi
    echo "FAIL: '$*' completes to [${COMPREPLY[*]}], expected $expect"
    failures=$((failures + 1))
}

#     expected             the words typed
check info                 sealkey ''
check demo                 sealkey de
check '!info'              sealkey de
check verify-pin           sealkey --yes ver
check --family             sealkey --fam
check file                 sealkey --family ''
check utf8                 sealkey --charset u
check ZR                   sealkey --exports Z
check plain                sealkey --exports ''
check --through-provider   sealkey sign --th
check --picture            sealkey --family file add-seal --pi
check '!--through-provider' sealkey seals --th
check lock-flag            sealkey get ''
check on                   sealkey set lock-flag ''
check der                  sealkey sign --format ''
check create-file-key      softkey create-f
check create-device        softkey --store /tmp cr
check --user-pin-file      softkey create-file-key --user-pin-f
check sm2                  softkey add-container --type s
check --store              softkey --st

if [ "$failures" -ne 0 ]; then
    echo "$failures completion cases failed"
    exit 1
fi
echo "completion: every case completed as expected"
