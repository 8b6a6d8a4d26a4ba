# bash completion for quelt: its options, and the directory to list. Directory
# names are left to bash's own directory completion (-o dirnames), which quotes
# names with blanks and glob characters and offers each directory once, as it
# does for cd.
_quelt() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  COMPREPLY=()
  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--help --version --terminal-report' -- "$cur")
  fi
}
complete -o dirnames -F _quelt quelt
