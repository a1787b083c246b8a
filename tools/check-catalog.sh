#!/bin/sh
# Checks that po/en.po translates every message that the converter's sources mark (tr(),
# translatable(), translatedMessage()), and nothing else; with --update, merges the marked
# messages into po/en.po first (new ones untranslated, gone ones kept as obsolete). Needs
# gettext's xgettext, msgmerge and msgcmp. qvnplay speaks English and has no catalog.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cd "$repo"
find src -name '*.cpp' ! -path 'src/qvnplay/*' | LC_ALL=C sort >"$work/sources"
xgettext --from-code=UTF-8 --language=C++ --keyword --keyword=tr --keyword=translatable \
  --keyword=translatedMessage --package-name=qvnconv --files-from="$work/sources" \
  -o "$work/qvnconv.pot" 2>"$work/xgettext.err" || { cat "$work/xgettext.err"; exit 1; }
if [ "${1:-}" = --update ]; then
  msgmerge --quiet --update --backup=none po/en.po "$work/qvnconv.pot"
fi
# Every marked message has a translation, and the catalog holds no message that the
# sources no longer mark (msgcmp in both directions; obsolete entries do not count).
msgcmp po/en.po "$work/qvnconv.pot"
msgcmp --use-untranslated "$work/qvnconv.pot" po/en.po
echo "po/en.po translates the $(grep -c '^msgid' "$work/qvnconv.pot") messages of the sources, header included"
