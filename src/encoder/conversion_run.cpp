#include "encoder/conversion_run.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "encoder/frame_pipeline.h"
#include "encoder/frame_sound.h"
#include "encoder/movie_format.h"
#include "encoder/movie_size.h"
#include "encoder/movie_stream.h"
#include "encoder/run_encoder.h"
#include "encoder/stream_start.h"
#include "media/video_timing.h"
#include "platform/console_output.h"
#include "platform/movie_file.h"
#include "platform/wide_text.h"
#include "setup/console.h"
#include "setup/progress_line.h"
#include "setup/time_code.h"

namespace {

/// One block for a frame's code, allocated once so that no frame ever needs to grow it. The
/// pages are touched only as far as a frame's code reaches.
constexpr int32_t kFrameBytesCapacity = 0x20000000;  // 512 MiB

using ByteBlock = std::unique_ptr<uint8_t[], FreeBlock>;

/// Releases the encoder's state on every way out of the run (after the pipeline's threads,
/// which run its picture step, have stopped).
struct EncoderFinish {
  RunEncoder& encoder;
  ~EncoderFinish() {
    if (encoder.finish != nullptr) encoder.finish(encoder.state);
  }
};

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
  /// The file's length as written so far.
  uint64_t bytes = 0;
  /// A file that was at the output path was replaced by the movie.
  bool replaced = false;
  /// The progress line that a message clears first, so that it stands on a line of its own.
  ProgressLine* progress = nullptr;
};

void reportNoMemory() { printFailure(tr(L"メモリの確保に失敗しました\n")); }

// The block is left untouched: the frames write it before they read it.
bool allocateFrameBytes(ByteBlock& frame_bytes) {
  frame_bytes.reset(static_cast<uint8_t*>(std::malloc(kFrameBytesCapacity)));
  if (frame_bytes) return true;
  reportNoMemory();
  return false;
}

// The one place where "/hq" picks its encoder: the rest of the run drives either alike.
bool makeRunEncoder(const ConversionSettings& settings, RunEncoder& encoder) {
  const bool made = settings.hq ? makeHqRunEncoder(settings, encoder)
                                : makeDefaultRunEncoder(settings, encoder);
  if (!made) reportNoMemory();
  return made;
}

bool checkFrameRate(double frame_rate) {
  if (std::isfinite(frame_rate) && frame_rate > 0.0) return true;
  printFailure(tr(L"フレームレートが異常です:%.3f\n"), frame_rate);
  return false;
}

// Replacing the input while it is still being read would destroy it.
bool checkOutputIsNotInput(const ConversionSettings& settings) {
  if (settings.input_path == nullptr || settings.output_path == nullptr ||
      !namesSameFile(wideToUtf8(settings.input_path), wideToUtf8(settings.output_path)))
    return true;
  printFailure(tr(L"出力ファイルに入力ファイルと同じファイルは指定できません:%ls\n"),
               settings.output_path);
  return false;
}

// The frames before the start frame are decoded and thrown away by the pipeline, on its way
// to the first one that the movie shows.
void showSeek(const ConversionSettings& settings, const ProgressLine& progress) {
  if (settings.start_frame == 0) return;
  std::printf("Seek...\r");
  if (progress.live) std::fflush(stdout);
}

/// Marks a count of frames that the input does not tell.
constexpr int64_t kFramesUnknown = -1;

// The frames that the movie is to have, for the share of the progress line: the frame range,
// cut where the video's length ends it.
int64_t expectedMovieFrames(const ConversionSettings& settings, const MediaSource& source) {
  double end = settings.end_frame;
  const double seconds = videoDurationSeconds(source);
  if (seconds > 0.0)
    end = std::min(end, std::round(seconds * settings.frame_rate));
  else if (settings.end_frame == kDefaultEndFrame)
    return kFramesUnknown;
  return std::max<int64_t>(static_cast<int64_t>(end) - settings.start_frame, 1);
}

/// How long the video is, as its container tells it, read before the pipeline takes the source.
struct VideoLength {
  double seconds;           // kDurationUnknown when not told
  int64_t expected_frames;  // the movie's frames for the progress line, or kFramesUnknown
};

// After the message that no frame lies at or past the start frame, when the start lies past
// the video's end as its container tells it: how long the video is, so that "/ss" or "/start"
// past the end is seen as such. (A frame may also fail to be made before its end.)
void printVideoLength(const ConversionSettings& settings, const VideoLength& length) {
  if (length.seconds <= 0.0) return;
  const double frames = std::round(length.seconds * settings.frame_rate);
  if (settings.start_frame < frames) return;
  printFailure(tr(L"動画の長さは %ls (%.0f フレーム) です。開始位置はそれより前にしてください\n"),
               timeCodeText(length.seconds).c_str(), frames);
}

// The share of the movie done once frame j (counted from the first picture, 0) is.
double shareDone(int64_t j, int64_t expected_frames) {
  if (expected_frames == kFramesUnknown) return kShareUnknown;
  return static_cast<double>(j + 1) / static_cast<double>(expected_frames);
}

// The message of a failed file call, and on the line after it the output path as the user
// named it and the system's reason, taken before anything else can change it.
void reportOutputFailure(const wchar_t* message, const MovieOutput& output) {
  const std::wstring reason = utf8ToWide(fileFailureReason());
  printFailure(message);
  printFailure(L"%ls: %ls\n", utf8ToWide(output.final_path).c_str(), reason.c_str());
}

// The movie is written beside the output path and moved there at the end; a folder at that
// path could never be replaced, so the temporary file is refused for it.
bool createMovieOutput(const ConversionSettings& settings, MovieOutput& output) {
  output.final_path = wideToUtf8(settings.output_path);
  if (!createTempFileBeside(output.final_path, output.file, output.temp_path)) {
    reportOutputFailure(tr(L"出力ファイルの作成に失敗しました\n"), output);
    return false;
  }
  output.created = true;
  return true;
}

bool writeMovieBytes(MovieOutput& output, const void* bytes, size_t size) {
  if (writeFileBytes(output.file, bytes, size)) {
    output.bytes += size;
    return true;
  }
  if (output.progress != nullptr) clearProgress(*output.progress, stdout);
  reportOutputFailure(tr(L"出力ファイルの書き込みに失敗しました\n"), output);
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
    reportOutputFailure(tr(L"出力ファイルの書き込みに失敗しました\n"), output);
    return false;
  }
  output.bytes -= sizeof address;
  return writeMovieBytes(output, address, sizeof address);
}

bool finishMovieOutput(MovieOutput& output, bool committed_any) {
  if (!writeMovieEnd(output, committed_any)) return false;
  if (!closeFile(output.file)) {
    reportOutputFailure(tr(L"出力ファイルの書き込みに失敗しました\n"), output);
    return false;
  }
  // A device at the output path is written, not replaced.
  output.replaced =
      !output.temp_path.empty() && pathKind(output.final_path) == PathKind::File;
  if (!moveTempFileOver(output.temp_path, output.final_path)) {
    reportOutputFailure(tr(L"出力ファイルの作成に失敗しました\n"), output);
    return false;
  }
  output.created = false;
  return true;
}

bool writeMovieStart(MovieOutput& output, const HeaderSector& header,
                     const uint8_t* first_picture) {
  return writeMovieBytes(output, header.data(), header.size()) &&
         writeMovieBytes(output, first_picture, kVramImageBytes);
}

// Writes the code in frame_bytes to the file, its samples given their values first.
bool writeFrameBytes(MovieOutput& output, StreamPacker& packer, const RunEncoder& encoder) {
  encoder.choose_samples(encoder.state, packer);
  return writeMovieBytes(output, packer.frame_bytes, static_cast<size_t>(packer.write_pos));
}

// Pads the committed frame to its due time, flips the page, ends the frame, and writes its
// code. A frame too long for frame_bytes is written in pieces while it is padded.
bool commitFrame(MovieStream& stream, const RunEncoder& encoder, MovieOutput& output,
                 double frame_target) {
  countCommittedFrame(stream.statistics);
  StreamPacker& packer = stream.packer;
  while (!padToFrameTarget(packer, frame_target)) {
    if (!writeFrameBytes(output, packer, encoder)) return false;
    beginFrame(stream);
  }
  endCommittedFrame(stream);
  return writeFrameBytes(output, packer, encoder);
}

void reportSoundFailure() { printFailureToStderr(tr("音声をデコードできませんでした\n")); }

// Makes the samples ready that the frame may send, and shows the encoder the track as far as
// it is made. False after the message.
bool feedRunSound(const SampleBuffer& samples, MovieStream& stream, const RunEncoder& encoder,
                  double next_target, ProgressLine& progress) {
  if (samples.feed == nullptr) return true;
  if (!feedFrameSound(samples, stream, next_target)) {
    clearProgress(progress, stdout);
    reportSoundFailure();
    return false;
  }
  encoder.follow_samples(encoder.state, madeSamples(samples));
  return true;
}

// Takes the frames that the encoder looks at up to frame j, from `taken` (the frames taken
// so far) on. Returns false when the video or the frame range has ended before frame j.
bool takeFramesUpTo(FramePipeline& pipeline, const RunEncoder& encoder, int64_t j,
                    int64_t frame_count, int64_t& taken, PipelineFrame& newest) {
  const int64_t last = std::min(j + encoder.look_ahead, frame_count - 1);
  while (taken <= last && !pipeline.ended) {
    if (takePipelineFrame(pipeline, newest) != 0) break;
    if (encoder.keep_frame != nullptr) encoder.keep_frame(encoder.state, newest);
    ++taken;
  }
  return j < taken;
}

// Encodes the frames after the first picture until the video or the frame range ends: each
// is committed when the encoder shows a picture at its due time, else dropped. Returns false
// when the file could not be written.
bool runFrameLoop(const ConversionSettings& settings, FramePipeline& pipeline,
                  const SampleBuffer& samples, const RunEncoder& encoder, MovieStream& stream,
                  MovieOutput& output, ProgressLine& progress, int64_t expected_frames) {
  const int64_t frame_count = int64_t{settings.end_frame} - settings.start_frame;
  PipelineFrame next;
  int64_t taken = 1;
  for (int64_t j = 1; j < frame_count; ++j) {
    beginFrame(stream);
    if (!takeFramesUpTo(pipeline, encoder, j, frame_count, taken, next)) break;
    ++stream.statistics.total_frames;
    const int head = std::printf("frame=%" PRId64 " ", j);
    const FrameDue due{frameTargetTStates(j, settings.frame_rate, settings.video_field),
                       frameTargetTStates(j + 1, settings.frame_rate, settings.video_field), j};
    if (!feedRunSound(samples, stream, encoder, due.next_target, progress)) return false;
    const bool shown = encoder.encode_frame(encoder.state, stream, next, due);
    if (!shown) dropFrame(stream);
    // Into a file or a pipe the line is the frame and its fate alone.
    const int line = head + std::printf(shown ? "ok  " : "drop");
    showProgress(progress, stdout, line, shareDone(j, expected_frames));
    std::printf("\r");
    if (shown && !commitFrame(stream, encoder, output, due.target)) return false;
    // On a terminal the line shows each frame as it goes; into a file stdio's buffer collects.
    if (progress.live) std::fflush(stdout);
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

// Everything of the run after the buffers: first picture, file, frames, end. The buffers, the
// encoder and the stream state are the caller's, so that every return releases them.
int writeMovie(const ConversionSettings& settings, FramePipeline& pipeline,
               const SampleBuffer& samples, const ByteBlock& frame_bytes,
               const RunEncoder& encoder, MovieStream& stream, const VideoLength& length) {
  const HeaderSector header = buildHeaderSector(settings.comment, settings.screen8);
  ProgressLine progress;
  startProgress(progress, stdout);
  showSeek(settings, progress);
  PipelineFrame first;
  if (takePipelineFrame(pipeline, first) != 0) {
    printFailure(tr(L"開始フレーム以降に変換できるフレームがありません\n開始:%d\n"),
                 settings.start_frame);
    printVideoLength(settings, length);
    return -1;
  }
  startMovieStream(stream, frame_bytes.get(), kFrameBytesCapacity, samples,
                   startSamplePosition(settings.start_frame, settings.frame_rate));
  static_assert(kDefaultVdpWait == kVdpWait, "the common timing is the one movies are charged");
  stream.packer.vdp_wait = msxVdpWait(settings.msx_model);
  stream.field = settings.video_field;
  // The encoder may read the track from its start on.
  if (!feedFrameSound(samples, stream,
                      frameTargetTStates(1, settings.frame_rate, settings.video_field))) {
    reportSoundFailure();
    return -1;
  }
  encoder.start(encoder.state, stream, madeSamples(samples), first.picture);
  if (encoder.keep_frame != nullptr) encoder.keep_frame(encoder.state, first);
  emitStreamStart(stream, settings);

  // The first picture stays in its slot until the next frame is taken. The stream's own
  // first items, if any, follow it before the first frame's code.
  MovieOutput output;
  output.progress = &progress;
  if (!createMovieOutput(settings, output)) return -1;
  const bool written =
      writeMovieStart(output, header, first.picture) &&
      writeFrameBytes(output, stream.packer, encoder) &&
      runFrameLoop(settings, pipeline, samples, encoder, stream, output, progress,
                   length.expected_frames);
  // What follows the frames' line begins on a clean line.
  clearProgress(progress, stdout);
  if (!written || !finishMovieOutput(output, stream.committed_any)) {
    abandonMovieOutput(output);
    return -1;
  }
  printStatistics(stream.statistics, settings.frame_rate);
  printMovieSize(output.bytes,
                 static_cast<double>(stream.statistics.total_frames) / settings.frame_rate);
  if (output.replaced) consolePrint(tr(L"既存のファイルを置き換えました:%ls\n"), settings.output_path);
  // On a terminal the last line names the movie, for the eye that looks for it; into a file
  // or a pipe the statistics end the output as they always did.
  if (progress.live) consolePrint(tr(L"出力ファイル:%ls\n"), settings.output_path);
  return 0;
}

}  // namespace

int runConversion(const ConversionSettings& settings, MediaSource& source,
                  const SampleBuffer& samples, PipelineShape shape) {
  if (!checkFrameRate(settings.frame_rate) || !checkOutputIsNotInput(settings)) return -1;
  ByteBlock frame_bytes;
  if (!allocateFrameBytes(frame_bytes)) return -1;
  RunEncoder encoder;
  EncoderFinish finish{encoder};
  if (!makeRunEncoder(settings, encoder)) return -1;
  // Read before the pipeline starts: from then on the source is its decoding thread's, which
  // may open it anew.
  const VideoLength length{videoDurationSeconds(source), expectedMovieFrames(settings, source)};
  FramePipeline pipeline;
  PipelineStop stop{pipeline};
  if (!startFramePipeline(pipeline, source, settings, shape, encoder.picture_step)) {
    reportNoMemory();
    return -1;
  }
  MovieStream stream;
  return writeMovie(settings, pipeline, samples, frame_bytes, encoder, stream, length);
}
