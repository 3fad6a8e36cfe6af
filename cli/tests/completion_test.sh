#!/usr/bin/env bash
# The bash completion offers the keys that the program itself lists, for each table: one case a
# line, the command line being completed and words that must (or, after !, must not) be offered.
#   completion_test.sh CORVANE COMPLETION_FILE
set -uo pipefail
program=$1
# shellcheck source=/dev/null
source "$2"
failed=0
check() {
  local line=$1; shift
  read -r -a COMP_WORDS <<<"$line"
  COMP_WORDS[0]=$program
  # The word being completed is the last one; a line ending in a blank completes an empty word.
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _corvane
  local offered=" ${COMPREPLY[*]} " want
  for want in "$@"; do
    if [[ $want == !* ]]; then
      [[ $offered != *" ${want#!} "* ]] || { echo "FAIL: '$line' offers ${want#!}: $offered"; failed=1; }
    else
      [[ $offered == *" $want "* ]] || { echo "FAIL: '$line' does not offer $want: $offered"; failed=1; }
    fi
  done
}
check "corvane modules 1 -o " handle entry_point '!pid'
check "corvane memory 1 --sort " page_faults peak_pagefile '!name'
check "corvane processes -o pid," pid,name '!pid,handle'
check "corvane drivers --columns " base_address path '!image_size'
check "corvane call 4 1 -o " pid peak_pagefile handle
[ "$failed" -eq 0 ] && echo "completion: every case passed"
exit "$failed"
