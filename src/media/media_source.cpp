#include "media/media_source.h"

#include "setup/console.h"

int openMediaSource(const wchar_t* path, MediaSource&, MediaKind) {
  consolePrint(L"入力ファイルを開けませんでした: %ls\n", path);
  return -1;
}
