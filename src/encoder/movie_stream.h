// The movie's stream from frame to frame: due times on the video field grid, commit and
// rollback, pacing to the due time, the page flip and the frame end.
//
// Each frame is encoded from the state right after the last committed frame. A frame whose
// code runs past its due time is dropped: the stream goes back to that state, and the next
// frame, compared with the same hidden page, takes up the dropped frame's changes too. A
// frame that is in time is padded with delay code to its due time, shown by a page flip and
// ended by a jump to the player.
#pragma once

#include <cstdint>

#include "encoder/frame_encoder.h"
#include "encoder/stream_packer.h"
#include "media/audio_track.h"
#include "vdp/video_field.h"

/// The state right after the last committed frame.
struct CommitPoint {
  CycleClock clock;
  int32_t sector_pos = 0;
  uint8_t bank = kNoBank;
  int64_t sample_pos = 0;
};

/// Frame counts of the run for its statistics.
struct RunStatistics {
  /// The first picture and every frame fetched after it.
  int64_t total_frames = 1;
  int64_t dropped_frames = 0;
  /// Frames dropped since the last committed frame.
  int64_t burst = 0;
  /// The longest burst that a committed frame has ended.
  int64_t max_burst = 0;
};

struct MovieStream {
  /// The video field that the movie is timed on: its frames are due at the starts of fields.
  VideoField field = k60HzField;
  StreamPacker packer;
  FrameEncoder encoder;
  CommitPoint commit_point;
  /// VRAM page that the next frame is drawn into; page 0 shows the first picture.
  int page = 1;
  /// False until a frame has been committed.
  bool committed_any = false;
  RunStatistics statistics;
};

/// Due time in T-states of movie frame frame_index (the first picture is frame 0): the start
/// of the video field nearest to its presentation time, halves going up, on the grid of field.
double frameTargetTStates(int64_t frame_index, double frame_rate, const VideoField& field);

/// Index of the sample that belongs to start_frame: start_frame / frame_rate seconds into the
/// track, truncated. Saturates instead of overflowing.
int64_t startSamplePosition(int32_t start_frame, double frame_rate);

/// Prepares the stream for its first frame: frame_bytes (capacity bytes) collects each frame's
/// code, samples are read from sample_pos on.
void startMovieStream(MovieStream& stream, uint8_t* frame_bytes, int32_t capacity,
                      const SampleBuffer& samples, int64_t sample_pos);

/// Makes the items emitted so far part of the stream, before any frame: the commit point
/// moves to their end.
void commitStreamStart(MovieStream& stream);

/// Empties frame_bytes for the next frame.
inline void beginFrame(MovieStream& stream) { stream.packer.write_pos = 0; }

/// True when the frame's code has run past its due time.
inline bool frameIsLate(const MovieStream& stream, double frame_target) {
  return static_cast<double>(stream.packer.clock.now) > frame_target;
}

/// Drops the encoded frame: the stream goes back to the commit point, its bytes are void.
void dropFrame(MovieStream& stream);

/// Counts a frame that is not shown in the statistics.
void countDroppedFrame(RunStatistics& statistics);

/// Counts a committed frame in the statistics; the burst of drops before it ends.
void countCommittedFrame(RunStatistics& statistics);

/// Pads with delay code until the clock has reached time (at most 4 T-states past it).
/// Returns false when frame_bytes or the packer's sample log got too full to go on.
bool padUntil(StreamPacker& packer, double time);

/// Pads with delay code until the page flip, emitted next, would end at frame_target. Returns
/// false when frame_bytes (or the packer's sample log) got too full to go on first; the caller then writes the bytes out,
/// empties frame_bytes and calls again. (Only a frame far longer than any video frame rate
/// gives, minutes of movie, needs that.)
bool padToFrameTarget(StreamPacker& packer, double frame_target);

/// Ends the committed frame: page flip, frame end, and the commit point moves here.
void endCommittedFrame(MovieStream& stream);
