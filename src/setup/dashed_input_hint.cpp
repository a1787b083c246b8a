#include "setup/dashed_input_hint.h"

#include "setup/console.h"
#include "setup/option_parser.h"

void printDashedInputHints(const ConversionSettings& settings) {
  for (const wchar_t* argument : settings.dashed_inputs)
    consolePrint(tr(L"%ls は入力ファイル名として扱いました。オプションは / で始まります。%ls のことでしょうか\n"),
                 argument, dashedOptionWord(argument));
  if (settings.dashed_inputs.empty() || settings.last_plain_input == nullptr) return;
  if (settings.input_path == settings.last_plain_input)
    consolePrint(tr(L"変換する入力は %ls です\n"), settings.input_path);
  else
    consolePrint(tr(L"変換する入力は %ls で、%ls ではありません\n"), settings.input_path,
                 settings.last_plain_input);
}
