# SPDX-License-Identifier: MIT
# bash completion for varnel: its commands, their options, and the disks of
# the catalogue in the current directory (group numbers and names, as
# `varnel disks` lists them). Installed as
# /usr/share/bash-completion/completions/varnel.

_varnel_disks() {
  # What was typed, without its quoting, and the quote it was opened with:
  # bash puts a completed word inside that quote and closes it, so a name
  # is quoted as that quote wants.
  local cur=$1 quote= want
  case $cur in
    \'*) quote=\' want=${cur#\'} ;;
    \"*) quote=\" want=${cur#\"} ;;
    *) want=${cur//\\/} ;;
  esac
  [[ $quote == \" ]] && want=${want//\\/}
  local number name rest quoted
  while IFS=$'\t' read -r number name rest; do
    [[ -n $number ]] || continue
    [[ $number == "$want"* ]] && COMPREPLY+=("$number")
    if [[ ${name,,} == "${want,,}"* ]]; then
      case $quote in
        \') quoted=${name//\'/\'\\\'\'} ;;
        \") quoted=$(sed 's/[\\"$`]/\\&/g' <<<"$name") ;;
        *) printf -v quoted '%q' "$name" ;;
      esac
      COMPREPLY+=("$quoted")
    fi
  done < <("$2" disks 2>/dev/null)
}

_varnel() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  if ((COMP_CWORD == 1)); then
    mapfile -t COMPREPLY < <(compgen -W 'disks mount dismount undo follow --help -h --version' -- "$cur")
    return
  fi
  local options
  case ${COMP_WORDS[1]} in
    mount) options='--drive --device --dry-run --wait' ;;
    dismount | undo) options='--dry-run --wait' ;;
    follow) options='--once --dry-run --check' ;;
    *) return ;;
  esac
  case $prev in
    --drive)
      mapfile -t COMPREPLY < <(compgen -W '{A..Z}' -- "${cur^^}")
      return
      ;;
    --device | --wait) return ;;
  esac
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi
  # undo and follow take no disk; the others one, none offered once it is given.
  [[ ${COMP_WORDS[1]} == undo || ${COMP_WORDS[1]} == follow ]] && return
  local i word
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    case $word in
      --drive | --device | --wait) ((i++)) ;;
      -*) ;;
      *) return ;;
    esac
  done
  _varnel_disks "$cur" "${COMP_WORDS[0]}"
}

complete -F _varnel varnel
