// A run on several inputs: each input becomes a movie of its own, named after it, converted
// one after the other with the same options; a summary at the end says which failed and why.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "setup/settings.h"

/// One input of a run on several, and the path of the movie that it becomes.
struct BatchInput {
  const wchar_t* input;
  std::wstring movie;
};

/// One input whose conversion failed, and the failure messages that it printed.
struct BatchFailure {
  const wchar_t* input;
  std::wstring messages;
};

/// The movie's file name for an input: the input's file name with ".QVN" in place of its
/// extension ("clips/clip.mp4" gives "clip.QVN", "clip" gives "clip.QVN"); "IMAGE.QVN" for a
/// path that names no file ("" or "clips/").
std::wstring movieNameOf(const std::wstring& input_path);

/// True when two movie paths name one file on the FAT volume that the movies are copied to:
/// they are the same but for the case of their letters A to Z.
bool sameMovieName(const std::wstring& a, const std::wstring& b);

/// Pairs each input of settings with its movie: in the folder that "/out" names, else in the
/// current folder (on Windows beside the input when the program has a window of its own, as
/// defaultMoviePath says). Prints why and returns false, before anything is converted, when
/// "/out" names no folder, when an input written as an option ("--hq", "-o") is no file, or
/// when two inputs would give the same movie.
bool planInputBatch(const ConversionSettings& settings, std::vector<BatchInput>& batch);

/// The line before the conversion of the input at index (from 0) of count.
void printBatchInput(size_t index, size_t count, const BatchInput& input);

/// The summary at the end: how many of the count inputs were converted, then each one that
/// failed, with its messages indented below it.
void printBatchSummary(size_t count, const std::vector<BatchFailure>& failures);
