#!/usr/bin/env bash
# The manual page and the bash completion against the parser's option table,
# so the three cannot drift apart.
#   check_docs.sh manpage SOURCE_DIR      the page renders without a warning and
#                                         documents every option of the table
#   check_docs.sh completion SOURCE_DIR   the completion completes every option
#                                         of the table, folders, icons, pictures
set -uo pipefail
mode=$1
src=$(cd "$2" && pwd) || exit 1
page=$src/docs/tavrik.1
completion=$src/app/tavrik.bash
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The long and short names of the option table in app/options.cpp: the quoted
# names and the quoted characters between "SPECS[] = {" and the closing "};".
table=$(sed -n '/SPECS\[\] = {/,/^};/p' "$src/app/options.cpp")
mapfile -t long_options < <(grep -o '"[a-z][a-z0-9-]*"' <<<"$table" | tr -d '"')
mapfile -t short_options < <(grep -o "'[a-zA-Z]'" <<<"$table" | tr -d "'")
# The options whose value is optional: only "--name=VALUE" gives it.
mapfile -t optional_options < <(grep -o '"[a-z][a-z0-9-]*", *Value::OPTIONAL' <<<"$table" | cut -d'"' -f2)
if ((${#long_options[@]} < 10 || ${#short_options[@]} < 4)); then
  echo "FAIL: the option table was not found in app/options.cpp" \
       "(${#long_options[@]} long, ${#short_options[@]} short names)"
  exit 1
fi

case $mode in
manpage)
  command -v groff >/dev/null || { echo "FAIL: groff is not installed"; exit 1; }
  warnings=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null) || fail "groff failed"
  [[ -z $warnings ]] || fail "groff warns: $warnings"
  if command -v man >/dev/null; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed"
    [[ -z $warnings ]] || fail "man -l warns: $warnings"
  else
    fail "man is not installed"
  fi
  # The version the page names is the build's.
  version=$(sed -n 's/^project(tavrik VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  [[ -n $version ]] || fail "no project version in CMakeLists.txt"
  grep -q "^\.TH TAVRIK 1 .*\"tavrik $version\"" "$page" || fail "the page's title does not say tavrik $version"
  named=$(grep -o '"\(lib\)\?tavrik [0-9][0-9.]*"' "$page" | sort -u | tr '\n' ' ')
  [[ $named == "\"libtavrik $version\" \"tavrik $version\" " ]] ||
    fail "the page names versions $named, the project is $version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "OUTPUT FILES" "JSON OUTPUT" \
                 "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "\.SH \"\?$section\"\?" "$page" || fail "no section $section"
  done
  # Rendered on long lines without hyphenation, so each option stays one word.
  text=$(groff -man -Tascii -P-cbou -rLL=2000n -rHY=0 "$page" 2>/dev/null)
  # The tags of the OPTIONS section: its lines that start with an option at
  # the paragraph indent, up to where a body set beside a short tag begins.
  options=$(sed -n '/^OPTIONS$/,/^[A-Z][A-Z ]*$/p' <<<"$text" | grep -E '^ {7}-' | sed 's/\([^ ]\)  .*/\1/')
  [[ -n $options ]] || fail "no option tags under OPTIONS"
  for o in "${long_options[@]}"; do
    grep -Eq -- "(^|[^a-z-])--$o([^a-z-]|$)" <<<"$options" || fail "--$o is not described under OPTIONS"
  done
  for o in "${short_options[@]}"; do
    grep -Eq -- "(^|[^a-zA-Z-])-$o([^a-zA-Z-]|$)" <<<"$options" || fail "-$o is not described under OPTIONS"
  done
  # An optional value is shown as one: "--gallery[=FILE]", never "--gallery FILE".
  for o in "${optional_options[@]}"; do
    grep -Eq -- "(^|[^a-z-])--$o\[=" <<<"$options" || fail "--$o is not shown with its optional value as --$o[=...]"
  done
  # Every key of the JSON document is described.
  json=$(sed -n '/^JSON OUTPUT$/,/^EXIT STATUS$/p' <<<"$text")
  for key in version files path kind complete error groups name id language type count \
             same_as group_file group_file_error entries index width height color_count bpp size \
             offset hotspot_x \
             hotspot_y format palette_size xor_size and_size image_width image_height \
             image_bpp file; do
    grep -Eq "^ +(.*, )?${key}[ ,]" <<<"$json" ||
      fail "the JSON key $key is not described"
  done
  ;;
completion)
  [[ -f $completion ]] || { echo "FAIL: $completion is missing"; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir "$work/outdir" "$work/pics"
  touch "$work/a.ico" "$work/B.EXE" "$work/c.ani" "$work/d.CUR" "$work/pic.png" \
        "$work/photo.JPG" "$work/old.bmp" "$work/notes.txt" "$work/-x.ico" "$work/lib.dll" \
        "$work/my icon.ico" "$work/my notes.txt" "$work/old.html"
  # complete WORDS...: the completions bash offers for the last word, sorted,
  # one per line, from a shell that knows nothing but the completion file.
  # shellcheck disable=SC2016
  complete_words() {
    (cd "$work" && env -i HOME="$work" PATH="$PATH" bash --norc --noprofile -c '
      source "$1" || exit 3
      shift
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_LINE="$*"
      COMP_POINT=${#COMP_LINE}
      spec=$(complete -p tavrik) || exit 4
      [[ $spec == *"-F "* ]] || exit 5
      fn=${spec#*-F }
      fn=${fn%% *}
      "$fn" tavrik "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort' _ "$completion" "$@")
  }
  # shellcheck disable=SC2016
  registered=$(env -i PATH="$PATH" bash --norc --noprofile -c 'source "$1" && complete -p tavrik' _ "$completion")
  [[ $registered == *tavrik ]] || fail "complete -p tavrik gives '$registered'"

  # expect "WORDS" "EXPECTED" (the sorted completions, joined by spaces)
  expect() {
    local got
    read -ra words <<<"$1"
    [[ $1 == *' ' ]] && words+=("")
    got=$(complete_words "${words[@]}" | paste -sd' ')
    [[ $got == "$2" ]] || fail "'tavrik ${1#tavrik }' completes to '$got', expected '$2'"
  }
  expect "tavrik --la" "--language --largest"
  expect "tavrik --lar" "--largest"
  expect "tavrik --js" "--json"
  expect "tavrik -o " "outdir pics"
  expect "tavrik -o o" "outdir"
  expect "tavrik -lo p" "pics"
  expect "tavrik --output o" "outdir"
  expect "tavrik --output = o" "outdir"
  expect "tavrik --output=o" "--output=outdir"
  expect "tavrik " "-x.ico B.EXE a.ico c.ani d.CUR lib.dll my icon.ico outdir pics"
  expect "tavrik -l a" "a.ico"
  expect "tavrik m" "my icon.ico"
  expect "tavrik -- -" "-x.ico"
  expect "tavrik --create " "-x.ico a.ico d.CUR my icon.ico outdir pics"
  expect "tavrik --create new.ico " "old.bmp outdir photo.JPG pic.png pics"
  expect "tavrik --create new.cur --hotspot 3,4 p" "photo.JPG pic.png pics"
  expect "tavrik --create new.ico --s" "--sizes"
  expect "tavrik --create new.ico --q" "--quiet"
  expect "tavrik --size 2" "24 256"
  expect "tavrik --bpp " "1 16 2 24 32 4 8"
  expect "tavrik --index " ""
  expect "tavrik --name " ""
  expect "tavrik --language " ""
  expect "tavrik -r --rec" "--recursive"
  expect "tavrik -rL " "-x.ico B.EXE a.ico c.ani d.CUR lib.dll my icon.ico outdir pics"
  expect "tavrik -rLo o" "outdir"
  expect "tavrik --gallery=" "--gallery=old.html --gallery=outdir --gallery=pics"
  expect "tavrik --gallery = o" "old.html outdir"
  expect "tavrik --gal" "--gallery"
  # Every option with an optional value: its value follows "=" only; after a
  # blank comes a file to take apart.
  for o in "${optional_options[@]}"; do
    expect "tavrik --$o=o" "--$o=old.html --$o=outdir"
    expect "tavrik --$o o" "outdir"
    expect "tavrik --$o a" "a.ico"
  done
  # Every long option of the table is offered after "--".
  offered=$(complete_words tavrik --)
  for o in "${long_options[@]}"; do
    grep -qx -- "--$o" <<<"$offered" || fail "--$o is not completed"
  done
  ((${#optional_options[@]} > 0)) || fail "no option with an optional value found in the table"
  ;;
*)
  echo "unknown mode $mode"
  exit 2
  ;;
esac
((failures == 0)) || exit 1
echo "$mode: ${#long_options[@]} long and ${#short_options[@]} short options checked"
