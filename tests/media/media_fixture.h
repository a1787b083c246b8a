// Shared pieces of the media input tests: tiny fixture files and a source that is always
// released at the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/media_source.h"

/// The lavfi input arguments of a synthetic source, e.g. lavfi("color=c=red:s=64x48:r=10:d=1").
std::vector<std::string> lavfi(const std::string& graph);

/// Joins argument lists into one ffmpeg command line.
std::vector<std::string> joinArgs(std::initializer_list<std::vector<std::string>> parts);

/// Makes folder/name with ffmpeg; fails the calling test when ffmpeg does not make it.
std::string makeFixture(const std::string& folder, const std::string& name,
                        const std::vector<std::string>& args);

/// A suite whose fixture files are made into one folder of its own.
class MediaFixtureTest : public testing::Test {
 protected:
  /// Call from SetUpTestSuite.
  static void useFolder(const std::string& name);
  static std::string path(const std::string& name) { return folder_ + "/" + name; }
  static std::string fixture(const std::string& name, const std::vector<std::string>& args) {
    return makeFixture(folder_, name, args);
  }
  /// The concatenation of two files, as a stream cut and joined without remuxing gives.
  static std::string joinFiles(const std::string& first, const std::string& second,
                               const std::string& name);

  static inline std::string folder_;
};

/// Releases a source in the job's teardown order (frame, packet, decoder, demuxer), whatever
/// state the test left it in.
void releaseSource(MediaSource& source);

/// Releases the source at the end of the test.
struct SourceGuard {
  MediaSource& source;
  ~SourceGuard();
};

/// Allocates the reusable frame and packet that the job gives a video source.
void allocateFrameAndPacket(MediaSource& source);
