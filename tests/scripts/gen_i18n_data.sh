#!/usr/bin/env bash
# The translation-data generator: extracts a small source, keeps our own files on a rerun, and
# fails loudly when a table and the counts its text states disagree.
set -uo pipefail
gen="$SOURCE_ROOT/scripts/gen-i18n-data"
src="$SOURCE_ROOT/tests/data/i18n/source/tables.md"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

python3 "$gen" "$src" "$work/out" >/dev/null || fail "the fixture does not extract"
grep -q $'^„—" = außerhalb\t\t„—" = fuori' "$work/out/layers/02-widget_translations.tsv" ||
  fail "a row with an ASCII quote was cut at the quote"
grep -q $'^3\tPART_TRANSLATIONS\tmerge\t-\t3\t1\tpartial\tlayers/03-part_translations.tsv,layers/03-part_translations.own.tsv$' \
  "$work/out/build.tsv" || fail "the partly given layer has no own file in the manifest"
echo $'Drehen\tTurning' >>"$work/out/layers/03-part_translations.own.tsv"
python3 "$gen" "$src" "$work/out" >/dev/null || fail "rerun failed"
grep -q $'^Drehen\tTurning$' "$work/out/layers/03-part_translations.own.tsv" || fail "a rerun overwrote our own rows"

# Each broken copy must stop the generator with a message naming the mismatch.
expect_failure() {  # description, sed expression, expected message
  sed "$2" "$src" >"$work/broken.md"
  msg=$(python3 "$gen" "$work/broken.md" "$work/broken" 2>&1) && fail "$1: no failure"
  grep -qF "$3" <<<"$msg" || fail "$1: message '$msg' lacks '$3'"
}
expect_failure "row missing" '/^| "Abspielen"/d' "WIDGET_TRANSLATIONS: 2 rows, expected 3"
expect_failure "language count" 's/^| "Abspielen" | "Play" |/| "Abspielen" |  |/' "en on 1 rows, stated 2"
expect_failure "build order rows" 's/^| 2 | `WIDGET_TRANSLATIONS` | 3 |/| 2 | `WIDGET_TRANSLATIONS` | 4 |/' \
  "text says 3 rows, build order 4"
expect_failure "UI keys" '/^| `search`/d' "UI table has 1 keys, text says 2"
expect_failure "rule placeholder" 's/"{0} punti"/"punti"/' "it text lacks or changes placeholders"
echo "6 passed, 0 failed"
