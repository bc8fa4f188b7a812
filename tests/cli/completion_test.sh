#!/usr/bin/env bash
# The bash completion of parlivo-cli, driven as bash drives it, against the
# built program on a fresh profile. Usage: completion_test.sh CLI COMPLETION
set -euo pipefail
cli=$1
completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$cli" "$work/bin/parlivo-cli"
export PATH="$work/bin:$PATH" HOME="$work" PARLIVO_HOME="$work/profile" XDG_DATA_HOME="$work/xdg"
parlivo-cli init > /dev/null
printf 'pw\n' | parlivo-cli account add "Work" --address a@example.org --pop3 h --smtp h 2> /dev/null
# shellcheck source=/dev/null
source "$completion"

failures=0
expect() {  # expect "WORDS..." "EXPECTED REPLIES"
  local -a words
  read -r -a words <<< "$1"
  [[ $1 == *" " ]] && words+=("")
  COMP_WORDS=(parlivo-cli "${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _parlivo_cli
  local got="${COMPREPLY[*]}"
  if [[ $got != "$2" ]]; then
    echo "completing 'parlivo-cli $1': got '$got', expected '$2'" >&2
    failures=$((failures + 1))
  fi
}
expect "acc" "account"
expect "account " "add list show password oauth2 remove default"
expect "authorize " "Work"
expect "account oauth2 --cl" "--client-id --client-secret"
expect "account show " "Work"
expect "list S" 'Sent\ Items'
expect "move Inbox KEY T" "Trash"
expect "mark Inbox KEY " "read unread"
expect "search x --in subject,b" "subject,body"
expect "account add W --security t" "tls"
expect "check-mail --account W" "Work"
expect "send-unsent --" "--help"
expect "--password-file f list I" "Inbox"
exit $((failures > 0))
