# bash completion for hueloom
_hueloom() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}

  case $prev in
    -c | --count | -a | --alpha-threshold | --seed | -j | --jobs | --max-time | --merge | --exclude | --max-pixels | --max-memory)
      # A number: nothing to complete.
      COMPREPLY=()
      return
      ;;
    -h | --help | -V | --version)
      return
      ;;
    -o | --output | -T | --files-from)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --color)
      mapfile -t COMPREPLY < <(compgen -W "always never auto" -- "$cur")
      return
      ;;
    --background)
      mapfile -t COMPREPLY < <(compgen -W "auto" -- "$cur")
      return
      ;;
    --sort)
      mapfile -t COMPREPLY < <(compgen -W "dominance lightness hue chroma" -- "$cur")
      return
      ;;
    -f | --format)
      mapfile -t COMPREPLY < <(compgen -W "table lines json jsonl csv css gpl svg ase html" -- "$cur")
      return
      ;;
  esac

  if [[ $cur == -* ]]; then
    local opts="-c --count -q --quiet --silent -x --hex -r --rgb -s --hsl -l --lab
      -d --dominance -n --name -w --contrast -a --alpha-threshold --srgb -h --help -V --version
      --exclude --background --merge --snap --sort
      --seed -f --format -o --output --color -k --keep-going
      -T --files-from -0 --null -j --jobs --max-time --progress --no-progress --max-pixels --max-memory"
    mapfile -t COMPREPLY < <(compgen -W "$opts" -- "$cur")
    return
  fi

  # Inputs: any file name (a URL is typed out). bash-completion's _filedir
  # handles quoting and directories; plain compgen is the fallback.
  if declare -F _filedir >/dev/null; then
    _filedir
  else
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -F _hueloom hueloom
