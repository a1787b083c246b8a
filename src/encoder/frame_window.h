// The frames around the one being encoded, for an encoder that looks ahead.
//
// The conversion run takes frames from the frame pipeline up to a second ahead of the frame
// whose due time it encodes, and keeps each here: its canvas, picture and picture-step result
// while it may still be drawn (the frames ahead), and a reduced picture of it for longer (the
// frames behind too), from which the window tells how far two frames lie from each other.
// Everything is allocated when the window starts; keeping a frame copies it into the slot of
// the oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "encoder/frame_pipeline.h"
#include "media/canvas.h"

/// The reduced picture: every colour averaged over blocks of 4 x 4 pixels of the canvas.
constexpr int kReducedBlock = 4;
constexpr int kReducedWidth = kCanvasWidth / kReducedBlock;    // 64
constexpr int kReducedHeight = kCanvasHeight / kReducedBlock;  // 53
constexpr int kReducedValues = kReducedWidth * kReducedHeight * kCanvasPixelBytes;

/// A frame that may still be drawn: copies of what the pipeline made of it.
struct DrawableFrame {
  int64_t index = -1;
  std::unique_ptr<Canvas> canvas;
  std::vector<uint8_t> picture;  // kPictureBufferBytes
  /// The picture step's result_bytes, or null for none.
  std::unique_ptr<void, FreeBlock> result;
};

/// A frame's reduced picture: each colour's sum over a block (16 pixels).
struct ReducedFrame {
  int64_t index = -1;
  std::vector<uint16_t> sums;  // kReducedValues
};

/// Two frames' difference, once measured.
struct KnownDifference {
  int64_t a = -1;
  int64_t b = -1;
  float difference = 0.0f;
};

struct FrameWindow {
  /// Rings of frames by index: frame n lies in slot n % size while it is held.
  std::vector<DrawableFrame> drawable;
  std::vector<ReducedFrame> reduced;
  size_t result_bytes = 0;
  /// One past the newest frame kept; frames are kept in their order from 0 on.
  int64_t end = 0;
  /// Differences already measured, by a hash of the two frames.
  std::vector<KnownDifference> known;
};

/// Allocates a window that holds the last `drawable` frames whole and the last `reduced`
/// frames reduced (reduced >= drawable), with result_bytes of step result each. False when
/// the memory cannot be had.
bool startFrameWindow(FrameWindow& window, int drawable, int reduced, size_t result_bytes);

/// Keeps the frame as frame window.end, the oldest giving up its place.
void keepWindowFrame(FrameWindow& window, const PipelineFrame& frame);

/// The frame whole, or null when it is not held (too old, or not yet kept).
const DrawableFrame* drawableFrame(const FrameWindow& window, int64_t index);

/// Whether the reduced picture of the frame is held.
bool holdsReducedFrame(const FrameWindow& window, int64_t index);

/// The mean squared difference per colour level between two held frames' reduced pictures
/// (0 for a frame and itself); -1 when either is not held.
double frameDifference(FrameWindow& window, int64_t a, int64_t b);
