# bash completion for tavrik                                -*- shell-script -*-
#
# Options after a dash; folders after -o/--output; the icon or cursor to make
# after --create; a web page after --gallery=; pictures (PNG, JPEG, BMP) as the
# inputs of --create; icon, cursor, program, library and animation files and
# folders otherwise. Needs nothing but bash itself.

# Adds to COMPREPLY the folders and the files whose extension (compared
# ignoring case) is one of the words after the first argument.
_tavrik_files() {
  local cur=$1 f ext
  shift
  local files
  mapfile -t files < <(compgen -f -- "$cur")
  for f in "${files[@]}"; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
      continue
    fi
    [[ $f == *.* ]] || continue
    ext=${f##*.}
    ext=${ext,,}
    case " $* " in
      *" $ext "*) COMPREPLY+=("$f") ;;
    esac
  done
}

_tavrik() {
  local prefix="" i
  _tavrik_complete
  # A word "--output=DIR" that bash did not split is replaced whole.
  if [[ -n $prefix ]]; then
    for i in "${!COMPREPLY[@]}"; do
      COMPREPLY[i]=$prefix${COMPREPLY[i]}
    done
  fi
}

_tavrik_complete() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" equals=0
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()

  # "--output=DIR": bash splits the word at "=" when "=" is a word break.
  if [[ $cur == '=' ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=""
    equals=1
  elif [[ $prev == '=' ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
    equals=1
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    prefix=$prev=
    cur=${cur#*=}
    equals=1
  fi

  # Only "--gallery=FILE" names the page; after "--gallery " comes a file to
  # take apart.
  if [[ $prev == --gallery ]] && ((equals)); then
    compopt -o filenames 2>/dev/null
    _tavrik_files "$cur" html htm
    return
  fi

  case $prev in
    -o | --output | -[!-]*o)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --create)
      compopt -o filenames 2>/dev/null
      _tavrik_files "$cur" ico cur
      return
      ;;
    --size)
      mapfile -t COMPREPLY < <(compgen -W '16 24 32 48 64 128 256' -- "$cur")
      return
      ;;
    --bpp)
      mapfile -t COMPREPLY < <(compgen -W '1 2 4 8 16 24 32' -- "$cur")
      return
      ;;
    --index | --name | --language)
      # Positions, names and languages are those of the file at hand.
      return
      ;;
    --sizes)
      mapfile -t COMPREPLY < <(compgen -W '16,24,32,48,64,128,256' -- "$cur")
      return
      ;;
    --hotspot)
      return
      ;;
  esac

  # Is this a file after "--", or does the command make an icon?
  local i ended=0 creating=0
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --) ended=1 ;;
      --create | --create=*) ((ended)) || creating=1 ;;
    esac
  done

  if [[ $cur == -* ]] && ((!ended)); then
    local options
    if ((creating)); then
      options='--create --hotspot --sizes --png --quiet --help --version'
    else
      options='--output --list --recursive --follow --icons-only --cursors-only --name
      --language --index --size --bpp --largest --ico --gallery --json --quiet --help
      --version --create --hotspot --sizes --png --'
    fi
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    return
  fi

  compopt -o filenames 2>/dev/null
  if ((creating)); then
    _tavrik_files "$cur" png jpg jpeg bmp
  else
    _tavrik_files "$cur" ico cur exe dll mun cpl scr ocx icl ani drv sys mui res
  fi
}

complete -F _tavrik tavrik
