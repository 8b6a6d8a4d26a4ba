# fish completion for quelt: its options, and the directory to list.
complete -c quelt -f -a '(__fish_complete_directories)'
complete -c quelt -s h -l help -d 'Show the help'
complete -c quelt -s V -l version -d 'Show the version'
complete -c quelt -l terminal-report -d 'Print what the terminal answers and exit'
