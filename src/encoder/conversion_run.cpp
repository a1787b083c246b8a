#include "encoder/conversion_run.h"

#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "encoder/hq_encoder.h"
#include "encoder/sample_choice.h"
#include "encoder/movie_format.h"
#include "encoder/movie_stream.h"
#include "encoder/frame_pipeline.h"
#include "picture/colour_error.h"
#include "picture/hq_picture.h"
#include "picture/next_picture.h"
#include "platform/movie_file.h"
#include "platform/wide_text.h"
#include "setup/console.h"

namespace {

/// One block for a frame's code, allocated once so that no frame ever needs to grow it. The
/// pages are touched only as far as a frame's code reaches.
constexpr int32_t kFrameBytesCapacity = 0x20000000;  // 512 MiB

using ByteBlock = std::unique_ptr<uint8_t[], FreeBlock>;

/// The frame being encoded lives in the frame pipeline's slot.
struct RunBuffers {
  ByteBlock frame_bytes;
  /// What the hidden VRAM page holds and what the shown page holds; each with its 4 zero
  /// spare bytes.
  ByteBlock hidden_picture;
  ByteBlock shown_picture;
};

/// What the picture steps read: the settings, and what the filter of "/hq" keeps from frame
/// to frame.
struct PictureStepState {
  const ConversionSettings* settings = nullptr;
  HqPictureFilter filter;
};

/// The result of the picture step of "/hq": the error of every group of four pixels of the
/// picture against the canvas, in address order.
constexpr size_t kTargetErrorBytes = kVramImageBytes / kColourGroupPixels * sizeof(uint32_t);

void convertDefaultPicture(void* state, const Canvas& canvas, VramImage picture, void*) {
  convertCanvas(*static_cast<PictureStepState*>(state)->settings, canvas, picture);
}

// The filter carries the frames' averages from frame to frame, so the pipeline gives it its
// frames in their order; a band of rows depends only on its own past.
void convertHqPictureRows(void* state, const Canvas& canvas, VramImage picture, int first_row,
                          int end_row, void* result) {
  PictureStepState& step = *static_cast<PictureStepState*>(state);
  const bool screen8 = step.settings->screen8;
  convertHqRows(step.filter, canvas, screen8, picture, first_row, end_row);
  measureHqRows(canvas, screen8, picture, first_row, end_row, static_cast<uint32_t*>(result));
}

void convertHqPictureWhole(void* state, const Canvas& canvas, VramImage picture, void* result) {
  convertHqPictureRows(state, canvas, picture, 0, kScreenHeight, result);
}

PictureStep pictureStepFor(const ConversionSettings& settings, PictureStepState& state) {
  state.settings = &settings;
  if (!settings.hq) return PictureStep{.convert = convertDefaultPicture, .state = &state};
  startHqPictureFilter(state.filter);
  return PictureStep{.result_bytes = kTargetErrorBytes,
                     .in_frame_order = true,
                     .convert = convertHqPictureWhole,
                     .convert_rows = convertHqPictureRows,
                     .state = &state};
}

/// Stops the pipeline's threads on every way out of the run.
struct PipelineStop {
  FramePipeline& pipeline;
  ~PipelineStop() { stopFramePipeline(pipeline); }
};

/// The movie file being written: a temporary file beside the output until it is complete.
struct MovieOutput {
  std::string final_path;
  std::string temp_path;
  FileHandle file;
  bool created = false;
};

void reportNoMemory() { consolePrint(L"メモリの確保に失敗しました\n"); }

// The pictures start zero (an empty page 1, zero spare bytes); frame_bytes is left untouched.
bool allocateRunBuffers(RunBuffers& buffers) {
  buffers.frame_bytes.reset(static_cast<uint8_t*>(std::malloc(kFrameBytesCapacity)));
  buffers.hidden_picture.reset(static_cast<uint8_t*>(std::calloc(1, kPictureBufferBytes)));
  buffers.shown_picture.reset(static_cast<uint8_t*>(std::calloc(1, kPictureBufferBytes)));
  if (buffers.frame_bytes && buffers.hidden_picture && buffers.shown_picture) return true;
  reportNoMemory();
  return false;
}

PictureBuffer wholeBuffer(const uint8_t* buffer) {
  return PictureBuffer(buffer, kPictureBufferBytes);
}

bool checkFrameRate(double frame_rate) {
  if (std::isfinite(frame_rate) && frame_rate > 0.0) return true;
  consolePrint(L"フレームレートが異常です:%.3f\n", frame_rate);
  return false;
}

// Replacing the input while it is still being read would destroy it.
bool checkOutputIsNotInput(const ConversionSettings& settings) {
  if (settings.input_path == nullptr || settings.output_path == nullptr ||
      !namesSameFile(wideToUtf8(settings.input_path), wideToUtf8(settings.output_path)))
    return true;
  consolePrint(L"出力ファイルに入力ファイルと同じファイルは指定できません:%ls\n",
               settings.output_path);
  return false;
}

// The frames before the start frame are decoded and thrown away by the pipeline, on its way
// to the first one that the movie shows.
void showSeek(const ConversionSettings& settings, bool live_progress) {
  if (settings.start_frame == 0) return;
  std::printf("Seek...\r");
  if (live_progress) std::fflush(stdout);
}

// The movie is written beside the output path and moved there at the end; a folder at that
// path could never be replaced, so it fails here, as creating the file there would.
bool createMovieOutput(const ConversionSettings& settings, MovieOutput& output) {
  output.final_path = wideToUtf8(settings.output_path);
  std::error_code ignored;
  if (std::filesystem::is_directory(output.final_path, ignored) ||
      !createTempFileBeside(output.final_path, output.file, output.temp_path)) {
    consolePrint(L"出力ファイルの作成に失敗しました\n");
    return false;
  }
  output.created = true;
  return true;
}

bool writeMovieBytes(MovieOutput& output, const void* bytes, size_t size) {
  if (writeFileBytes(output.file, bytes, size)) return true;
  consolePrint(L"出力ファイルの書き込みに失敗しました\n");
  return false;
}

// A failed run leaves nothing behind; a file that was at the output path stays as it was.
void abandonMovieOutput(MovieOutput& output) {
  if (!output.created) return;
  closeFile(output.file);
  removeTempFile(output.temp_path);
  output.created = false;
}

// The stream's last instruction sends the player to its end routine. It is made from the
// last frame's JP 0x9600; a stream without a committed frame is that jump alone.
bool writeMovieEnd(MovieOutput& output, bool committed_any) {
  if (!committed_any) {
    const ItemForm& movie_end = itemForm(ItemKind::MovieEnd);
    return writeMovieBytes(output, movie_end.bytes.data(), static_cast<size_t>(movie_end.length));
  }
  const uint8_t address[2] = {kMovieEndAddressLow, kMovieEndAddressHigh};
  if (!moveBackTwoBytes(output.file)) {
    consolePrint(L"出力ファイルの書き込みに失敗しました\n");
    return false;
  }
  return writeMovieBytes(output, address, sizeof address);
}

bool finishMovieOutput(MovieOutput& output, bool committed_any) {
  if (!writeMovieEnd(output, committed_any)) return false;
  if (!closeFile(output.file)) {
    consolePrint(L"出力ファイルの書き込みに失敗しました\n");
    return false;
  }
  if (!moveTempFileOver(output.temp_path, output.final_path)) {
    consolePrint(L"出力ファイルの作成に失敗しました\n");
    return false;
  }
  output.created = false;
  return true;
}

bool writeMovieStart(MovieOutput& output, const HeaderSector& header, const ByteBlock& first) {
  return writeMovieBytes(output, header.data(), header.size()) &&
         writeMovieBytes(output, first.get(), kVramImageBytes);
}

// Writes the code in frame_bytes to the file. With the sample choice of "/hq", its samples
// get their values first, the last one held until the next sample's due time.
bool writeFrameBytes(MovieOutput& output, StreamPacker& packer, SampleChoice* choice) {
  if (choice != nullptr) chooseAllSamples(*choice, packer.frame_bytes, packer.clock.deadline);
  return writeMovieBytes(output, packer.frame_bytes, static_cast<size_t>(packer.write_pos));
}

// Pads the committed frame to its due time, flips the page, ends the frame, and writes its
// code. A frame too long for frame_bytes is written in pieces while it is padded.
bool commitFrame(MovieStream& stream, RunBuffers& buffers, const uint8_t* new_picture,
                 MovieOutput& output, double frame_target, SampleChoice* choice = nullptr) {
  countCommittedFrame(stream.statistics);
  StreamPacker& packer = stream.packer;
  while (!padToFrameTarget(packer, frame_target)) {
    if (!writeFrameBytes(output, packer, choice)) return false;
    beginFrame(stream);
  }
  endCommittedFrame(stream);
  std::memcpy(buffers.hidden_picture.get(), buffers.shown_picture.get(), kVramImageBytes);
  std::memcpy(buffers.shown_picture.get(), new_picture, kVramImageBytes);
  return writeFrameBytes(output, packer, choice);
}

// A frame of "/hq": shown when its page is whole in time and closer to it than the page on
// screen; a frame that is not shown is dropped, and the next one starts from the last flip
// again. Of two frames due at the same field only the later is tried. The samples of a
// shown frame get their values as its code is written. Returns false when the file could
// not be written.
bool runHqFrame(HqEncoder& hq, SampleChoice& choice, MovieStream& stream, RunBuffers& buffers,
                const PipelineFrame& frame, MovieOutput& output, double frame_target,
                double next_target) {
  if (next_target != frame_target &&
      encodeHqFrame(hq, stream, *frame.canvas, wholeBuffer(frame.picture), frame_target,
                    static_cast<const uint32_t*>(frame.result))) {
    std::printf("ok  \r");
    return commitFrame(stream, buffers, frame.picture, output, frame_target, &choice);
  }
  dropFrame(stream);
  std::printf("drop\r");
  return true;
}

// Encodes the frames after the first picture until the video or the frame range ends.
// Returns false when the file could not be written.
bool runFrameLoop(const ConversionSettings& settings, FramePipeline& pipeline,
                  RunBuffers& buffers, MovieStream& stream, HqEncoder& hq, SampleChoice& choice,
                  MovieOutput& output, bool live_progress) {
  const int64_t frame_count = int64_t{settings.end_frame} - settings.start_frame;
  PipelineFrame next;
  for (int64_t j = 1; j < frame_count; ++j) {
    beginFrame(stream);
    if (takePipelineFrame(pipeline, next) != 0) break;
    ++stream.statistics.total_frames;
    std::printf("frame=%" PRId64 " ", j);
    const double frame_target = frameTargetTStates(j, settings.frame_rate);
    if (settings.hq) {
      if (!runHqFrame(hq, choice, stream, buffers, next, output, frame_target,
                      frameTargetTStates(j + 1, settings.frame_rate)))
        return false;
      if (live_progress) std::fflush(stdout);
      continue;
    }
    if (!encodeFrameUnlessLate(stream.encoder, stream.packer,
                               wholeBuffer(buffers.hidden_picture.get()), wholeBuffer(next.picture),
                               stream.page, frame_target)) {
      dropFrame(stream);
      std::printf("drop\r");
    } else {
      std::printf("ok  \r");
      if (!commitFrame(stream, buffers, next.picture, output, frame_target)) return false;
    }
    // On a terminal the line shows each frame as it goes; into a file stdio's buffer collects.
    if (live_progress) std::fflush(stdout);
  }
  return true;
}

void printStatistics(const RunStatistics& statistics, double frame_rate) {
  const int64_t displayed = statistics.total_frames - statistics.dropped_frames;
  const double movie_seconds = static_cast<double>(statistics.total_frames) / frame_rate;
  std::printf("total frame:%" PRId64 "\n", statistics.total_frames);
  std::printf("total drop frame:%" PRId64 "\n", statistics.dropped_frames);
  std::printf("displayed frame:%" PRId64 "\n", displayed);
  std::printf("avarage fps:%.3f\n", static_cast<double>(displayed) / movie_seconds);
  std::printf("max burst drop frame:%" PRId64 "\n", statistics.max_burst);
  std::fflush(stdout);
}

// Everything of the run after the buffers: first picture, file, frames, end. The buffers and
// the stream state are the caller's, so that every return releases them.
int writeMovie(const ConversionSettings& settings, FramePipeline& pipeline,
               const SampleBuffer& samples, RunBuffers& buffers, MovieStream& stream) {
  const HeaderSector header = buildHeaderSector(settings.comment, settings.screen8);
  const bool live_progress = isatty(fileno(stdout)) != 0;
  showSeek(settings, live_progress);
  PipelineFrame first;
  if (takePipelineFrame(pipeline, first) != 0) {
    consolePrint(L"開始フレーム以降に変換できるフレームがありません\n開始:%d\n",
                 settings.start_frame);
    return -1;
  }
  std::memcpy(buffers.shown_picture.get(), first.picture, kVramImageBytes);
  startMovieStream(stream, buffers.frame_bytes.get(), kFrameBytesCapacity, samples,
                   startSamplePosition(settings.start_frame, settings.frame_rate));

  HqEncoder hq;
  SampleChoice choice;
  if (settings.hq) {
    startHqEncoder(hq, settings.screen8,
                   ConstVramImage(buffers.shown_picture.get(), kVramImageBytes));
    startSampleChoice(choice, samples, stream.packer);
  }

  MovieOutput output;
  if (!createMovieOutput(settings, output)) return -1;
  if (!writeMovieStart(output, header, buffers.shown_picture) ||
      !runFrameLoop(settings, pipeline, buffers, stream, hq, choice, output, live_progress) ||
      !finishMovieOutput(output, stream.committed_any)) {
    abandonMovieOutput(output);
    return -1;
  }
  printStatistics(stream.statistics, settings.frame_rate);
  return 0;
}

}  // namespace

int runConversion(const ConversionSettings& settings, MediaSource& source,
                  const SampleBuffer& samples, PipelineShape shape) {
  if (!checkFrameRate(settings.frame_rate) || !checkOutputIsNotInput(settings)) return -1;
  RunBuffers buffers;
  if (!allocateRunBuffers(buffers)) return -1;
  PictureStepState step;
  FramePipeline pipeline;
  PipelineStop stop{pipeline};
  if (!startFramePipeline(pipeline, source, settings, shape, pictureStepFor(settings, step))) {
    reportNoMemory();
    return -1;
  }
  MovieStream stream;
  return writeMovie(settings, pipeline, samples, buffers, stream);
}
