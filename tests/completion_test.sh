#!/usr/bin/env bash
# The bash completion: what it offers for the words typed so far, in a
# directory holding a key file, another file and a directory.
# Every option that `keyseq --help` names is offered.
# Usage: completion_test.sh COMPLETION_FILE KEYSEQ. Exit 77 (skipped) without bash-completion.
set -uo pipefail
completion=$1
# The options --help names: words that start with a dash, after a blank or [.
options=$("$2" --help | grep -o -- '[[ ]-[-a-zA-Z]*' | cut -c2- | grep -v '^--*$' | sort -u)
[ "$(wc -w <<<"$options")" -ge 10 ] || { echo "--help names too few options: $options"; exit 1; }
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck disable=SC1090
source "$framework"
source "$completion"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" && touch list.keys notes.txt && mkdir games

failures=0
# Completes the command line "$1" at its end, as bash does at Tab: COMPREPLY.
complete_line() {
  read -ra COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$1
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _keyseq keyseq "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}
# expect "WORDS..." "OFFERED..." : the last word is the one being completed.
expect() {
  complete_line "$1"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [ "$got" != "$2" ]; then
    echo "'$1': offered '$got', expected '$2'"
    failures=$((failures + 1))
  fi
}

expect "keyseq --to" "--to-text"
expect "keyseq --n" "--numlock"
expect "keyseq --d" "--dos-player"
expect "keyseq --t" "--timeout --to-text"
expect "keyseq " "games list.keys"
expect "keyseq --to-text " "games list.keys"
expect "keyseq --play " "games list.keys"
expect "keyseq --from-text " "games list.keys notes.txt"
expect "keyseq --from-text -o " "games list.keys notes.txt"
expect "keyseq --play list.keys --qmp " "games list.keys notes.txt"
expect "keyseq --play list.keys --qmp q --numlock " "off on"
expect "keyseq --dos-player " "games"
expect "keyseq --play list.keys --speed " ""
expect "keyseq -- " "games list.keys"
expect "keyseq -- -" ""
complete_line "keyseq -"
for option in $options; do
  printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$option" || {
    echo "--help names $option, the completion does not offer it"
    failures=$((failures + 1))
  }
done
[ "$failures" -eq 0 ]
