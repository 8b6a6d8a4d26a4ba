# bash completion for dmp, the module player of QUELT: its options, a file name
# after --wav, and module files otherwise (readline's own file name completion).
_dmp() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  [[ $prev == --wav ]] && return
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-S44100 -S48000 -M -Q -A31 -N100 -L -X -T2048 -Z25 -Z50 -J1 -J2
                              --wav --seek --end-time --amiga --shuffle --info --help --version' -- "$cur"))
  fi
}
complete -o default -F _dmp dmp
