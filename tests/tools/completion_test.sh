#!/usr/bin/env bash
# The bash completions of vellmarkctl and halvex offer what the programs'
# --help says: commands, a command's options, subcommands and placeholder
# words, registered stores for --store.
#   completion_test.sh COMPLETION_DIR VELLMARKCTL HALVEX WORK_DIR
set -u
dir=$(realpath "$1") vellmarkctl=$(realpath "$2") halvex=$(realpath "$3") work=$4
failures=0

# complete FUNCTION WORD... : COMPREPLY for the last word, one per line.
complete_words() {
  local function=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  "$function"
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

# expect "WHAT" "WORD..." -- "EXPECTED..." : every expected word is offered,
# and with "only" nothing else.
expect() {
  local what=$1 mode=$2 function=$3
  shift 3
  local words=() expected=()
  while [ "$1" != -- ]; do words+=("$1"); shift; done
  shift
  expected=("$@")
  local got
  got=$(complete_words "$function" "${words[@]}")
  local missing=()
  for e in "${expected[@]}"; do grep -qxF -- "$e" <<<"$got" || missing+=("$e"); done
  local extra=""
  if [ "$mode" = only ]; then
    extra=$(printf '%s\n' "${expected[@]}" | sort | comm -13 - <(printf '%s\n' "$got" | grep -v '^$'))
  fi
  if [ ${#missing[@]} -gt 0 ] || [ -n "$extra" ]; then
    echo "FAIL $what: missing [${missing[*]}] extra [$extra] (offered: $(echo $got))"
    failures=$((failures + 1))
  else
    echo "ok   $what"
  fi
}

source "$dir/vellmarkctl" || exit 1
source "$dir/halvex" || exit 1
complete -p vellmarkctl halvex >/dev/null || { echo "FAIL completions not registered"; exit 1; }

mkdir -p "$work/config/vellmark" "$work/stores/main"
export XDG_CONFIG_HOME=$work/config
printf '[SOFTWARE\\Corvane\\HalvexII\\Vellmark]\n"%s/stores/main/"="Main"\n"%s/stores/ca/"="CA"\n' \
  "$work" "$work" >"$XDG_CONFIG_HOME/vellmark/registry"
cd "$work" || exit 1

expect "vellmarkctl commands" only _vellmarkctl "$vellmarkctl" "" -- \
  add remove find list-ca query request sign seed accumulate --help --version
expect "vellmarkctl a..." only _vellmarkctl "$vellmarkctl" a -- add accumulate
expect "vellmarkctl sign options" only _vellmarkctl "$vellmarkctl" sign - -- \
  --store --folder --request-out --der --pem --wait --exec --help
expect "vellmarkctl sign --exec commands" some _vellmarkctl "$vellmarkctl" sign --exec openss -- openssl
expect "vellmarkctl seed options" only _vellmarkctl "$vellmarkctl" seed --l -- --length
expect "vellmarkctl --store names" only _vellmarkctl "$vellmarkctl" add --store "" -- Main CA
expect "vellmarkctl --folder folders" some _vellmarkctl "$vellmarkctl" add --store Main --folder "$work/st" -- \
  "$work/stores/main/" "$work/stores"

expect "halvex commands" some _halvex "$halvex" "" -- \
  asn1 base64 cert cipher crl hash oid sig --help --version
expect "halvex cipher subcommands" only _halvex "$halvex" cipher "" -- \
  encrypt decrypt wrap unwrap modes
expect "halvex asn1 subcommands" only _halvex "$halvex" asn1 "" -- compile dump export get set
expect "halvex hash algorithms" some _halvex "$halvex" hash sha -- sha1 sha224 sha256 sha384 sha512
expect "halvex cipher modes" some _halvex "$halvex" cipher encrypt "" -- ecb cbc ctr pipedpcfb
expect "halvex cipher options" some _halvex "$halvex" cipher encrypt cbc --p -- --pad
expect "halvex sig --hash" some _halvex "$halvex" sig sign --hash "" -- sha256 ripemd160

[ $failures -eq 0 ] || { echo "$failures completion check(s) failed"; exit 1; }
