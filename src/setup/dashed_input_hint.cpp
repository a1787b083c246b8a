/*
 * Looks a dashed input up among the option words and prints a hint on a match.
 */
#include "setup/dashed_input_hint.h"

#include "setup/console.h"
#include "setup/option_parser.h"

bool printDashedInputHint(const wchar_t* input) {
  const wchar_t* meant = dashedOptionWord(input);
  // "---hq" and a lone "-" match no option and end here.
  if (meant == nullptr) return false;
  consolePrint(tr(L"%ls は入力ファイル名として扱いました。オプションは / で始まります。%ls のことでしょうか\n"),
               input, meant);
  return true;
}
