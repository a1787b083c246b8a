#include "setup/input_batch.h"

#include "platform/command_line.h"
#include "platform/movie_file.h"
#include "platform/wide_text.h"
#include "setup/console.h"
#include "setup/dashed_input_hint.h"
#include "setup/option_parser.h"

namespace {

/// The extension of every movie made from a named input. Capitals, as the MSX's own file
/// names are, and as "IMAGE.QVN" is.
constexpr const wchar_t* kMovieExtension = L".QVN";

std::wstring joinFolder(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  const bool ends_in_separator = std::wstring_view(kFolderSeparators).find(folder.back()) !=
                                 std::wstring_view::npos;
  return ends_in_separator ? folder + name : folder + kFolderSeparators[0] + name;
}

// "/out" names the folder of all the movies; one file cannot hold several.
bool checkOutputFolder(const ConversionSettings& settings) {
  if (settings.output_path == nullptr ||
      pathKind(wideToUtf8(settings.output_path)) == PathKind::Folder)
    return true;
  consolePrint(tr(L"入力ファイルが複数あるときは、/out には動画を置くフォルダを指定します。%ls はフォルダではありません\n"),
               settings.output_path);
  return false;
}

// A word such as "--hq" or "-o" that names no file was meant as an option: the other inputs
// would be converted without it (and "-o"'s value would be taken as an input too), so
// nothing is converted.
bool checkDashedInputs(const ConversionSettings& settings) {
  bool meant_as_option = false;
  for (const wchar_t* input : settings.inputs) {
    if (dashedOptionWord(input) == nullptr || pathKind(wideToUtf8(input)) != PathKind::Missing)
      continue;
    printDashedInputHint(input);
    meant_as_option = true;
  }
  if (meant_as_option)
    consolePrint(tr(L"オプションのように書かれた入力がファイルではないため、どれも変換しません\n"));
  return !meant_as_option;
}

// Two inputs giving the same movie would leave only the second one's.
bool checkMovieNamesDiffer(const std::vector<BatchInput>& batch) {
  for (size_t i = 0; i < batch.size(); ++i) {
    for (size_t j = i + 1; j < batch.size(); ++j) {
      if (!sameMovieName(batch[i].movie, batch[j].movie)) continue;
      consolePrint(tr(L"%ls と %ls はどちらも動画 %ls になるため、どれも変換しません。どちらかの名前を変えるか、別々に変換してください\n"),
                   batch[i].input, batch[j].input, batch[j].movie.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

std::wstring movieNameOf(const std::wstring& input_path) {
  const size_t separator = input_path.find_last_of(kFolderSeparators);
  const std::wstring name =
      separator == std::wstring::npos ? input_path : input_path.substr(separator + 1);
  if (name.empty()) return kDefaultMovieName;
  // A dot that begins the name (".clip") starts no extension.
  const size_t dot = name.find_last_of(L'.');
  const std::wstring stem = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
  return stem + kMovieExtension;
}

bool sameMovieName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool planInputBatch(const ConversionSettings& settings, std::vector<BatchInput>& batch) {
  if (!checkOutputFolder(settings) || !checkDashedInputs(settings)) return false;
  batch.clear();
  for (const wchar_t* input : settings.inputs) {
    const std::wstring name = movieNameOf(input);
    batch.push_back({input, settings.output_path != nullptr
                                ? joinFolder(settings.output_path, name)
                                : defaultMoviePath(input, name)});
  }
  return checkMovieNamesDiffer(batch);
}

void printBatchInput(size_t index, size_t count, const BatchInput& input) {
  consolePrint(tr(L"入力 %d/%d: %ls を %ls に変換します\n"), static_cast<int>(index + 1),
               static_cast<int>(count), input.input, input.movie.c_str());
}

void printBatchSummary(size_t count, const std::vector<BatchFailure>& failures) {
  consolePrint(tr(L"変換した入力: %d 件 (%d 件のうち)\n"),
               static_cast<int>(count - failures.size()), static_cast<int>(count));
  for (const BatchFailure& failure : failures) {
    consolePrint(tr(L"変換できなかった入力: %ls\n"), failure.input);
    // Each line of the messages, indented under the input's name.
    size_t begin = 0;
    while (begin < failure.messages.size()) {
      size_t end = failure.messages.find(L'\n', begin);
      if (end == std::wstring::npos) end = failure.messages.size();
      consolePrint(L"  %ls\n", failure.messages.substr(begin, end - begin).c_str());
      begin = end + 1;
    }
  }
}
