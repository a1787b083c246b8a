/*
 * Moves a cursor forward and returns the wanted movie frames it passed.
 */
#include "media/frame_selection.h"

#include <algorithm>

MovieFrameChoice chooseMovieFrames(FrameSelection& selection, int64_t next_slot) {
  const int64_t from = selection.next_movie_frame;
  if (next_slot <= from) return {from, 0};
  selection.next_movie_frame = next_slot;
  // From 3 to 8 with first_wanted 5 gives {5, 3}.
  const int64_t first = std::max(from, selection.first_wanted);
  return {first, std::max<int64_t>(0, next_slot - first)};
}
