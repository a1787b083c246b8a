/*
 * Checks which stream openMediaSource picks, what it prints and what it leaves in a MediaSource,
 * on success and on failure. The suite setup makes the clips once in a shared folder, and the
 * tests only read them by name. Two tests walk a table of cases, with a fresh source and captured
 * standard output for each; the third opens, closes and reopens a single source.
 */
#include "media/media_source.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/media_fixture.h"
#include "platform/wide_text.h"
#include "support/fixture_video.h"

namespace {

class MediaSourceTest : public MediaFixtureTest {
 protected:
  static void SetUpTestSuite() {
    // Has to come first: folder_ is the folder that every path below is built from.
    useFolder("media-source");
    const std::string& f = folder_;
    // Streams in this order: red video, 440 Hz, blue video, 880 Hz; the later ones are marked
    // as the default streams, which must not sway the choice.
    makeFixture(f, "several.mkv",
                joinArgs({lavfi("color=c=red:s=64x48:r=10:d=0.5"),
                          lavfi("color=c=blue:s=32x24:r=10:d=0.5"),
                          lavfi("sine=f=440:r=8000:d=0.5"), lavfi("sine=f=880:r=8000:d=0.5"),
                          {"-map", "0:v", "-map", "2:a", "-map", "1:v", "-map", "3:a",
                           "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                           "-disposition:v:0", "0", "-disposition:a:0", "0",
                           "-disposition:v:1", "default", "-disposition:a:1", "default"}}));
    // A one-picture still as the first video stream, before the movie itself; and a sound
    // file whose only picture is its attached cover.
    makeFixture(f, "cover.mkv",
                joinArgs({lavfi("color=c=green:s=16x16:r=1:d=1"),
                          lavfi("color=c=red:s=64x48:r=10:d=0.5"), lavfi("sine=r=8000:d=0.5"),
                          {"-map", "0:v", "-map", "1:v", "-map", "2:a", "-c:v:0", "png",
                           "-c:v:1", "libx264", "-c:a", "aac"}}));
    // The sound is mapped first here, so the cover picture is stream 1 and a request for video
    // must skip stream 0.
    makeFixture(f, "cover.mp3",
                joinArgs({lavfi("sine=r=8000:d=0.5"), lavfi("color=c=green:s=16x16:r=1:d=1"),
                          {"-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png",
                           "-disposition:v", "attached_pic", "-id3v2_version", "3"}}));
    makeFixture(f, "video_only.mp4",
                joinArgs({lavfi("color=c=red:s=64x48:r=10:d=0.3"), {"-c:v", "libx264"}}));
    makeFixture(f, "audio_only.wav", joinArgs({lavfi("sine=r=8000:d=0.3")}));
    // The Japanese letters and the space in the name test the path's conversion to wide text as
    // well as the opening.
    makeFixture(f, "動画 ファイル.mkv",
                joinArgs({lavfi("color=c=red:s=64x48:r=10:d=0.3"), lavfi("sine=r=8000:d=0.3"),
                          {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}}));
    makeUnknownCodecFile(makeFixture(f, "pcm.mkv",
                                     joinArgs({lavfi("sine=r=8000:d=0.3"), {"-c:a", "pcm_s16le"}})),
                         f + "/unknown_codec.mkv");
    std::ofstream(f + "/not_media.mp4") << "this is no video file\n";
    std::ofstream(f + "/words.srt") << "1\n00:00:00,000 --> 00:00:01,000\nwords\n";
    // Reads words.srt, so it must come after the line that writes it; that temporary stream is
    // closed at the end of its own statement, which puts the text on disk in time.
    makeFixture(f, "subtitles_only.mkv", {"-i", f + "/words.srt"});
  }

  /// The same file with its sound codec renamed to one that no decoder knows.
  static void makeUnknownCodecFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both codec names are 13 bytes long, so the swap moves nothing and the element sizes stored
    // in the Matroska file stay right. A name of another length would break the container, and the
    // open would fail before it got to the decoder.
    const std::string known = "A_PCM/INT/LIT";
    const size_t at = bytes.find(known);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, known.size(), "A_QVN/INT/LIT");
    std::ofstream(to, std::ios::binary) << bytes;
  }
};

TEST_F(MediaSourceTest, OpensTheFirstStreamOfTheKindWhateverItsDisposition) {
  // The index and the width together tell the streams apart. In several.mkv the order is red 0,
  // 440 Hz 1, blue 2, 880 Hz 3, so a choice by the default mark would give video 2 with width 32
  // and audio 3 instead of 0 with 64 and 1.
  struct Case {
    const char* file;
    MediaKind kind;
    int32_t stream_index;
    int width;  // of the video decoder; 0 for audio
  } kCases[] = {
      {"several.mkv", MediaKind::Audio, 1, 0},
      {"several.mkv", MediaKind::Video, 0, 64},
      {"cover.mkv", MediaKind::Video, 0, 16},
      {"cover.mkv", MediaKind::Audio, 2, 0},
      {"cover.mp3", MediaKind::Video, 1, 16},
      {"動画 ファイル.mkv", MediaKind::Video, 0, 64},
      {"動画 ファイル.mkv", MediaKind::Audio, 1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + (c.kind == MediaKind::Audio ? " audio" : " video"));
    MediaSource source;
    // Declared after the source, so it is destroyed first, at the end of each round and also when
    // an ASSERT leaves the test early.
    SourceGuard guard{source};
    testing::internal::CaptureStdout();
    const int status = openMediaSource(utf8ToWide(path(c.file)).c_str(), source, c.kind);
    // The capture ends before the first ASSERT: a return with it still running would upset the
    // next CaptureStdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(status, 0);
    ASSERT_NE(source.format_context, nullptr);
    ASSERT_NE(source.decoder_context, nullptr);
    EXPECT_EQ(source.stream_index, c.stream_index);
    // Compares pointers, not contents: the parameters are those owned by the format context and
    // are valid only as long as it is.
    EXPECT_EQ(source.codec_parameters, source.format_context->streams[c.stream_index]->codecpar);
    EXPECT_EQ(source.decoder_context->codec_type,
              c.kind == MediaKind::Audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO);
    if (c.kind == MediaKind::Video) {
      EXPECT_EQ(source.decoder_context->width, c.width);
    }
    // Opening leaves the frame and packet unset; allocating them is a separate step.
    EXPECT_EQ(source.frame, nullptr);
    EXPECT_EQ(source.packet, nullptr);
  }
}

// The sound of a video without sound is no failure: the job makes a silent movie of it.
TEST_F(MediaSourceTest, FailsWithTheMessageOfTheStepAndLeavesNothingOpen) {
  const std::string missing = path("存在しない.mp4");
  struct Case {
    std::string file;
    MediaKind kind;
    std::string message;
    // Holds for each case that does not name a status; only the video without sound does, with
    // kNoSoundStream and no message. The file with only subtitles has no sound either, but no
    // video to go with it, so it gives -1 and a message.
    int status = -1;
  } kCases[] = {
      {missing, MediaKind::Audio,
       "入力ファイルを開けませんでした: " + missing + "\n理由: No such file or directory\n"},
      {path("not_media.mp4"), MediaKind::Video,
       "入力ファイルを開けませんでした: " + path("not_media.mp4") +
           "\n理由: Invalid data found when processing input\n"},
      {path("video_only.mp4"), MediaKind::Audio, "", kNoSoundStream},
      {path("subtitles_only.mkv"), MediaKind::Audio, "オーディオストリームが見つかりませんでした\n"},
      {path("audio_only.wav"), MediaKind::Video, "ビデオストリームが見つかりませんでした\n"},
      {path("unknown_codec.mkv"), MediaKind::Audio, "対応するオーディオデコーダが見つかりません\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    MediaSource source;
    SourceGuard guard{source};
    testing::internal::CaptureStdout();
    const int status = openMediaSource(utf8ToWide(c.file).c_str(), source, c.kind);
    // Compares the whole output, so an extra line fails the case as much as a missing one.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(source.format_context, nullptr);
    EXPECT_EQ(source.decoder_context, nullptr);
  }
}

TEST_F(MediaSourceTest, OpensAgainAfterTheAudioSourceWasClosed) {
  MediaSource source;
  SourceGuard guard{source};
  const std::wstring file = utf8ToWide(path("several.mkv"));
  ASSERT_EQ(openMediaSource(file.c_str(), source, MediaKind::Audio), 0);
  closeMediaSource(source);
  EXPECT_EQ(source.format_context, nullptr);
  EXPECT_EQ(source.decoder_context, nullptr);
  ASSERT_EQ(openMediaSource(file.c_str(), source, MediaKind::Video), 0);
  // The audio open had chosen stream 1, so a leftover index would show here.
  EXPECT_EQ(source.stream_index, 0);
  EXPECT_EQ(source.decoder_context->codec_type, AVMEDIA_TYPE_VIDEO);
}

}  // namespace
