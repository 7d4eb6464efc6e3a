#!/usr/bin/env bash
# Checks the manual page and the shell completions against each other and
# against the options the executable itself lists in --help.
#   docs_test.sh <source dir> <mode> [version | hueloom executable]
# Modes:
#   man-page    the page names the project's version and formats without a
#               single groff warning, for UTF-8 and ASCII
#   bash        the bash completion completes options and falls back to files
#   options     every option of --help is in the manual page and in the bash,
#               zsh and fish completions
# Exits 77 (skipped) when a tool the mode needs is missing, or when the
# executable's --help lists no options yet.
set -euo pipefail
source=$1 mode=$2
page=$source/man/hueloom.1
completions=$source/completions

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

case $mode in
  man-page)
    grep -q "^\.TH HUELOOM 1 .* \"hueloom $3\"" "$page" || fail "the .TH line does not name version $3"
    command -v groff >/dev/null || exit 77
    for device in utf8 ascii; do
      warnings=$(groff -man -T"$device" -ww -z "$page" 2>&1)
      [ -z "$warnings" ] || fail "groff -T$device warns: $warnings"
    done
    ;;
  bash)
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    touch "$work/photo.png" "$work/plan.jpg" "$work/other.gif"
    cd "$work"
    # shellcheck source=/dev/null
    source "$completions/hueloom.bash"
    complete_words() {
      COMP_WORDS=("$@")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMPREPLY=()
      _hueloom
      printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
    }
    [ "$(complete_words hueloom --s)" = "--seed --silent --snap --sort --srgb " ] || fail "--s gives: $(complete_words hueloom --s)"
    [ "$(complete_words hueloom -q --h)" = "--help --hex --hsl " ] || fail "--h gives: $(complete_words hueloom -q --h)"
    [ "$(complete_words hueloom -d p)" = "photo.png plan.jpg " ] || fail "p gives: $(complete_words hueloom -d p)"
    [ "$(complete_words hueloom -c '')" = " " ] || fail "a count gives: $(complete_words hueloom -c '')"
    ;;
  options)
    help=$("$3" --help)
    grep -q -- '--help' <<<"$help" || exit 77
    options=$(grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z-]*' <<<"$help" | sed 's/^[ ,]//' | sort -u)
    # shellcheck source=/dev/null
    source "$completions/hueloom.bash"
    for o in $options; do
      roff=${o//-/\\-}
      grep -qE -- "(^|[^-])${roff//\\/\\\\}([^A-Za-z-]|\$)" "$page" || fail "$o is not in the manual page"
      COMP_WORDS=(hueloom "$o") COMP_CWORD=1 COMPREPLY=()
      _hueloom
      printf '%s\n' "${COMPREPLY[@]}" | grep -qx -- "$o" || fail "$o is not in the bash completion"
      # A long option without a short form stands alone: '--name=[...]', or
      # '*--name=[...]' when it may be given again.
      grep -qE -- "[{,]${o}[+=]?[,}]|'\\*?${o}[+=]?\[" "$completions/_hueloom" || fail "$o is not in the zsh completion"
      if [[ $o == --* ]]; then
        grep -qE -- "-l ${o#--}( |\$)" "$completions/hueloom.fish" || fail "$o is not in the fish completion"
      else
        grep -qE -- "-s ${o#-}( |\$)" "$completions/hueloom.fish" || fail "$o is not in the fish completion"
      fi
    done
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
