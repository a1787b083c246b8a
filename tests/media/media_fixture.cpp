/*
 * Makes small media files through ffmpeg and ties the cleanup of a MediaSource to a scope. A suite
 * has to call useFolder first, since path, fixture and joinFiles all build on the static folder_.
 */
#include "media/media_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "support/fixture_video.h"

std::vector<std::string> lavfi(const std::string& graph) { return {"-f", "lavfi", "-i", graph}; }

std::vector<std::string> joinArgs(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string makeFixture(const std::string& folder, const std::string& name,
                        const std::vector<std::string>& args) {
  const std::string path = folder + "/" + name;
  // EXPECT, since a function that returns a value cannot use ASSERT; the path comes back even
  // after a failure.
  EXPECT_TRUE(makeVideoWithFfmpeg(args, path)) << "ffmpeg could not make " << name;
  return path;
}

void MediaFixtureTest::useFolder(const std::string& name) { folder_ = makeTestFolder(name); }

std::string MediaFixtureTest::joinFiles(const std::string& first, const std::string& second,
                                        const std::string& name) {
  const std::string joined = path(name);
  std::ofstream out(joined, std::ios::binary);
  out << std::ifstream(first, std::ios::binary).rdbuf()
      << std::ifstream(second, std::ios::binary).rdbuf();
  return joined;
}

void releaseSource(MediaSource& source) {
  av_frame_free(&source.frame);
  av_packet_free(&source.packet);
  closeMediaSource(source);
}

// Holds only a reference, so the source must be declared before its guard.
SourceGuard::~SourceGuard() { releaseSource(source); }

void allocateFrameAndPacket(MediaSource& source) {
  source.frame = av_frame_alloc();
  source.packet = av_packet_alloc();
  // A failed ASSERT here returns from this helper only; the calling test runs on.
  ASSERT_NE(source.frame, nullptr);
  ASSERT_NE(source.packet, nullptr);
}
