// The default encoder in the run: each frame's changes against the hidden page, in the
// picture's colours, shown when the code is in time (frame_encoder.h).
#include <cstdlib>
#include <cstring>
#include <new>

#include "encoder/run_encoder.h"
#include "picture/next_picture.h"

namespace {

struct DefaultRunState {
  const ConversionSettings* settings = nullptr;
  /// What the hidden VRAM page holds and what the shown page holds; each with its 4 zero
  /// spare bytes.
  uint8_t* hidden_picture = nullptr;
  uint8_t* shown_picture = nullptr;
};

DefaultRunState& stateOf(void* state) { return *static_cast<DefaultRunState*>(state); }

void convertDefaultPicture(void* state, const Canvas& canvas, VramImage picture, void*) {
  convertCanvas(*stateOf(state).settings, canvas, picture);
}

void startDefaultRun(void* state, MovieStream&, const SampleBuffer&,
                     const uint8_t* first_picture) {
  std::memcpy(stateOf(state).shown_picture, first_picture, kVramImageBytes);
}

// A frame in time is shown: the page drawn becomes the shown page, the one on screen the
// hidden page that the next frame is drawn into.
bool encodeDefaultFrame(void* state, MovieStream& stream, const PipelineFrame& frame,
                        FrameDue due) {
  DefaultRunState& run = stateOf(state);
  if (!encodeFrameUnlessLate(stream.encoder, stream.packer,
                             wholePictureBuffer(run.hidden_picture),
                             wholePictureBuffer(frame.picture), stream.page, due.target))
    return false;
  std::memcpy(run.hidden_picture, run.shown_picture, kVramImageBytes);
  std::memcpy(run.shown_picture, frame.picture, kVramImageBytes);
  return true;
}

// The packer writes every sample's value as it emits it, from the track that the stream is
// shown.
void keepSampleValues(void*, StreamPacker&) {}
void readTrackAsSent(void*, const SampleBuffer&) {}

void finishDefaultRun(void* state) {
  if (state == nullptr) return;
  DefaultRunState* run = static_cast<DefaultRunState*>(state);
  std::free(run->hidden_picture);
  std::free(run->shown_picture);
  delete run;
}

}  // namespace

// The pictures start zero (an empty page 1, zero spare bytes).
bool makeDefaultRunEncoder(const ConversionSettings& settings, RunEncoder& encoder) {
  DefaultRunState* run = new (std::nothrow) DefaultRunState;
  encoder = RunEncoder{.start = startDefaultRun,
                       .encode_frame = encodeDefaultFrame,
                       .follow_samples = readTrackAsSent,
                       .choose_samples = keepSampleValues,
                       .finish = finishDefaultRun,
                       .state = run,
                       .picture_step = PictureStep{.convert = convertDefaultPicture, .state = run}};
  if (run == nullptr) return false;
  run->settings = &settings;
  run->hidden_picture = static_cast<uint8_t*>(std::calloc(1, kPictureBufferBytes));
  run->shown_picture = static_cast<uint8_t*>(std::calloc(1, kPictureBufferBytes));
  return run->hidden_picture != nullptr && run->shown_picture != nullptr;
}
