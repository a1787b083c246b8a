#include "encoder/conversion_run.h"

#include "setup/console.h"

int runConversion(const ConversionSettings&, MediaSource&, const SampleBuffer&) {
  consolePrint(L"出力ファイルの作成に失敗しました\n");
  return -1;
}
