// Decoded pictures copied out of the decoder's buffers, into buffers of a pool that are used
// again frame after frame.
#pragma once

#include "media/ffmpeg_handles.h"

/// The pool holds buffers of one size: that of the pictures last copied. A picture of another
/// size or pixel format makes a new pool; the old one goes once its buffers are back.
struct FrameCopies {
  BufferPoolPtr pool;
  int buffer_bytes = 0;
};

/// Makes copy (unreferenced) a picture of frame's size and pixel format in a buffer of the
/// pool, with frame's pixels. False, with copy left unreferenced, when the pixel format has
/// no planes to copy or no buffer can be had.
bool copyDecodedPicture(FrameCopies& copies, const AVFrame& frame, AVFrame& copy);
