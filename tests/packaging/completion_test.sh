#!/usr/bin/env bash
# The shell completions of ardel-cli: the bash one sourced into bash, asked
# the way bash asks it (COMP_WORDS, COMP_CWORD) and its COMPREPLY compared
# with what a user should be offered; the zsh one checked by zsh's parser.
# With a build directory, also where `cmake --install` puts them, and that
# bash-completion finds the installed one by itself.
#
#   completion_test.sh SOURCE_DIR [BUILD_DIR]
set -uo pipefail
src=$(cd "${1:?source directory}" && pwd)
build=${2:-}
bash_file=$src/packaging/completion/ardel-cli.bash
zsh_file=$src/packaging/completion/_ardel-cli
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files/sub.d"
touch "$work/files/before.json" "$work/files/plan.csv" "$work/files/notes.txt"

# Completes the command line (words after "ardel-cli"; the last one is the
# word being completed) and prints COMPREPLY sorted, one per line.
complete_line() {
    (
        cd "$work/files" || exit 1
        # shellcheck source=/dev/null
        source "$bash_file"
        COMP_WORDS=(ardel-cli "$@")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="${COMP_WORDS[*]}"
        COMP_POINT=${#COMP_LINE}
        _ardel_cli ardel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}

# case: expected replies (space separated, sorted) | the words
check() {
    local want=$1
    shift
    local got
    got=$(complete_line "$@" | tr '\n' ' ' | sed 's/ $//')
    [[ $got == "$want" ]] || fail "ardel-cli $* <TAB>: got '$got', want '$want'"
}

check "--help --version apply help restart scan set-ip settings write-mac" ""
check "set-ip settings" "se"
check "--address --diff --format --help --log --no-log --parallel --tavo --verbose --watch" "scan" "--"
check "--format" "scan" "--f"
check "csv json table" "scan" "--format" ""
check "json" "scan" "--format" "j"
check "--password --password-file --password-stdin" "settings" "10.77.128.9" "--pass"
check "--force" "set-ip" "0.26.75.12.4.40" "10.77.128.50" "--fo"
# write-mac has no option of its own: no scan option leaks into it.
check "--address --help --log --no-log --verbose" "write-mac" "--"
check "before.json sub.d" "scan" "--diff" ""
check "plan.csv sub.d" "apply" ""
check "before.json notes.txt plan.csv sub.d" "apply" "plan.csv" "--report" ""
check "scan set-ip settings" "help" "s"
# A value only the user knows: nothing is offered.
check "" "scan" "--watch" ""
check "" "set-ip" "0.26.75.12.4.40" "--password" ""

# The completion is registered for the program's name.
reg=$(bash -c "source '$bash_file'; complete -p ardel-cli")
[[ $reg == "complete -F _ardel_cli ardel-cli" ]] || fail "bash registers: $reg"

if command -v zsh >/dev/null; then
    zsh -n "$zsh_file" || fail "zsh -n $zsh_file"
    head -1 "$zsh_file" | grep -qx '#compdef ardel-cli' || fail "$zsh_file does not start with #compdef ardel-cli"
else
    fail "zsh is not installed (scripts/setup.sh installs it)"
fi

if [[ -n $build ]]; then
    cmake --install "$build" --prefix "$work/usr" >"$work/install.log" 2>&1 || {
        cat "$work/install.log" >&2
        fail "cmake --install"
    }
    cmp -s "$work/usr/share/bash-completion/completions/ardel-cli" "$bash_file" || fail "installed bash completion differs"
    cmp -s "$work/usr/share/zsh/vendor-completions/_ardel-cli" "$zsh_file" || fail "installed zsh completion differs"
    # bash-completion loads a command's completion from the data directories by its name.
    loader=/usr/share/bash-completion/bash_completion
    if [[ -r $loader ]]; then
        found=$(XDG_DATA_DIRS=$work/usr/share bash -c "source $loader; __load_completion ardel-cli && complete -p ardel-cli" 2>&1)
        [[ $found == "complete -F _ardel_cli ardel-cli" ]] || fail "bash-completion does not load the installed file: $found"
    else
        fail "bash-completion is not installed (scripts/setup.sh installs it)"
    fi
fi

if ((failures)); then
    echo "$failures completion check(s) failed" >&2
    exit 1
fi
echo "completion: all checks passed"
