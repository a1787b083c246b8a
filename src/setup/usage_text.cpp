#include "setup/usage_text.h"

#include <cwchar>

#include "platform/console_output.h"
#include "setup/console.h"

// The project has no web page of its own yet; this reserved documentation name stands in
// until it has one.
const wchar_t* const kHomePageAddress = L"https://qvnconv.example/";

namespace {

constexpr const wchar_t* kProgramTitle = L"Tavrin movie converter ver 0.1";

/// One line of the option list: the option with its value, padded so that every meaning
/// starts in the same column, and the meaning, which is translated.
struct OptionLine {
  const wchar_t* option;
  const wchar_t* meaning;
};

const OptionLine kOptionLines[] = {
    {L" /sc8             :", translatable(L"screen8用に変換")},
    {L" /scale n         :", translatable(L"画像サイズを%で指定(デフォルト:100)")},
    {L" /size x,y        :", translatable(L"画像サイズを(x,y)で指定")},
    {L" /out <filename>  :", translatable(L"出力ファイル名を指定(デフォルト:IMAGE.QVN)")},
    {L" /start n         :", translatable(L"変換開始フレームを指定(デフォルト:0)")},
    {L" /end n           :", translatable(L"変換終了フレームを指定(デフォルト:最後)")},
    {L" /ss hh:mm:ss.ff  :", translatable(L"変換開始位置を指定")},
    {L" /to hh:mm:ss.ff  :", translatable(L"変換終了位置を指定")},
    {L" /cmt <comment>   :", translatable(L"動画ファイルに含めるコメント(cp932で最長256byte)")},
    {L" /a               :", translatable(L"ドットアスペクト比を実機に合わせて補正する(縦を8/7に引き延ばす)")},
    {L" /vol             :", translatable(L"音量の正規化")},
    {L" /loud            :", translatable(L"ラウドネスで聴きやすい音量に揃える(-16LUFS、/volの代わり)")},
    {L" /hq              :", translatable(L"実写向けの高画質エンコード(変換に時間がかかる)")},
    {L" /blit            :", translatable(L"動いた部分をVDPのコマンドでコピーする(/hqを含む)")},
    {L" /vf <filters>    :", translatable(L"縮小前の画像に掛けるFFmpegのフィルタ(インタレース解除、切り抜き等)")},
    {L" /msx <model>     :", translatable(L"指定した機種のVDPウェイトに合わせて変換(例:FS-A1WX)")},
    {L" /50hz            :", translatable(L"50Hzで動くV9958向けに変換(60Hzに切り替えていない欧州のV9958改造機など)")},
};

const wchar_t* const kUsageWords[] = {L"--help", L"-h", L"/?"};

/// After the option list: what several inputs make.
constexpr const wchar_t* kSeveralInputsNote = translatable(
    L"入力ファイルを複数指定すると、それぞれを名前の拡張子を .QVN にした動画に変換します(/out にはフォルダを指定)");

}  // namespace

std::wstring optionList() {
  std::wstring list = L"option:\n";
  for (const OptionLine& line : kOptionLines) {
    list += line.option;
    list += tr(line.meaning);
    list += L'\n';
  }
  return list;
}

bool asksForUsage(const wchar_t* argument) {
  for (const wchar_t* word : kUsageWords) {
    if (std::wcscmp(argument, word) == 0) return true;
  }
  return false;
}

void printBanner() {
  consolePrint(L"%ls\n  %ls\n", kProgramTitle, kHomePageAddress);
}

void printUsage(const wchar_t* program_name) {
  consolePrint(tr(L"使用方法:\n%ls <入力動画ファイル> [option]\n"), program_name);
  // Written with the console's own write, not consolePrint: the list holds a literal "%".
  const std::wstring list = optionList();
  writeConsoleWide(list.c_str(), list.size());
  consolePrint(L"%ls\n", tr(kSeveralInputsNote));
}
