#!/usr/bin/env bash
# The manual page and the bash completion keep up with the program: every command that vornproj --help
# lists has a subsection in the manual and is completed, and every option that its help lists is in
# that subsection and is completed after the command.
#   cli_docs_test.sh VORNPROJ SOURCE
set -euo pipefail
vornproj=$1 source=$2
manual_src="$source/tools/vornproj/vornproj.1"
completion="$source/tools/vornproj/completion/vornproj"
errors=0
fail() {
  echo "FAIL: $*" >&2
  errors=$((errors + 1))
}

manual=$(MANWIDTH=200 man --warnings -l "$manual_src" 2>"${TMPDIR:-/tmp}/cli_docs_test.$$") || fail "man -l"
if [ -s "${TMPDIR:-/tmp}/cli_docs_test.$$" ]; then fail "the manual's warnings: $(cat "${TMPDIR:-/tmp}/cli_docs_test.$$")"; fi
rm -f "${TMPDIR:-/tmp}/cli_docs_test.$$"

# What the completion offers for the words given (the last one is completed).
complete_words() {
  bash -c '. "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=(); _vornproj
           printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}

# The options a help text lists: the words of each option line up to its first non-option word.
options_of() {
  awk '/^Options:/ { on = 1; next }
       on && /^  -/ { for (i = 1; i <= NF; i++) { if ($i !~ /^-/) break; w = $i; sub(/[,=[].*$/, "", w); print w } }'
}

commands=$("$vornproj" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "no commands in vornproj --help"
offered=$(complete_words vornproj "")
for c in $commands; do
  grep -qx -- "$c" <<<"$offered" || fail "the completion does not offer the command $c"
  # The command's subsection: from its heading to the next one.
  section=$(awk -v c="$c" '/^   [a-z]/ { on = ($1 == c) } /^[A-Z]/ { on = 0 } on' <<<"$manual")
  [ -n "$section" ] || { fail "the manual has no subsection for $c"; continue; }
  for o in $("$vornproj" "$c" --help | options_of); do
    case $o in --ini-dir | --help | -h) continue ;; esac  # the common options, in OPTIONS
    grep -q -- "$o\b" <<<"$section" || fail "the manual's $c does not describe $o"
    grep -qx -- "$o=\?" <<<"$(complete_words vornproj "$c" "${o:0:2}")" || fail "the completion does not offer $o after $c"
  done
done
for o in $("$vornproj" --help | options_of); do
  grep -q -- "$o\b" <<<"$manual" || fail "the manual does not describe $o"
done
[ "$errors" -eq 0 ] || exit 1
echo "ok: the manual and the completion know every command and option"
