#include "setup/usage_text.h"

#include <cwchar>

#include "platform/console_output.h"
#include "setup/console.h"

// The project has no web page of its own yet; this reserved documentation name stands in
// until it has one.
const wchar_t* const kHomePageAddress = L"https://qvnconv.example/";

namespace {

constexpr const wchar_t* kProgramTitle = L"Tavrin movie converter ver 0.1";

}  // namespace

// Written with the console's own write, not consolePrint: it holds a literal "%".
const wchar_t* const kOptionList =
    L"option:\n"
    L" /sc8             :screen8用に変換\n"
    L" /scale n         :画像サイズを%で指定(デフォルト:100)\n"
    L" /size x,y        :画像サイズを(x,y)で指定\n"
    L" /out <filename>  :出力ファイル名を指定(デフォルト:IMAGE.QVN)\n"
    L" /start n         :変換開始フレームを指定(デフォルト:0)\n"
    L" /end n           :変換終了フレームを指定(デフォルト:最後)\n"
    L" /ss hh:mm:ss.ff  :変換開始位置を指定\n"
    L" /to hh:mm:ss.ff  :変換終了位置を指定\n"
    L" /cmt <comment>   :動画ファイルに含めるコメント(cp932で最長256byte)\n"
    L" /a               :ドットアスペクト比を実機に合わせて補正する(縦を8/7に引き延ばす)\n"
    L" /vol             :音量の正規化\n";

void printBanner() {
  consolePrint(L"%ls\n  %ls\n", kProgramTitle, kHomePageAddress);
}

void printUsage(const wchar_t* program_name) {
  consolePrint(L"使用方法:\n%ls <入力動画ファイル> [option]\n", program_name);
  writeConsoleWide(kOptionList, std::wcslen(kOptionList));
}
