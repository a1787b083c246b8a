#include "qvnplay/play_job.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavformat/avformat.h>
}

#include "qvnplay/machine/hand_made_movie.h"
#include "qvnplay/machine/player_contract.h"
#include "qvnplay/output/preview_video.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;



/// Two frames: a sample now and then, page 1 shown after about a field, page 0 after two.
Bytes twoFlipStream() {
  SectorWriter w;
  // A group takes about 225 T-states: 20 for the sample and 41 NOPs of 5 each. 260 groups make
  // 58500, and the sector tails between them bring that to a little over one field of 59735.5, so
  // each flip falls in a new field.
  auto pace = [&w](int groups) {
    for (int i = 0; i < groups; ++i) {
      addItem(w, {0x3E, static_cast<uint8_t>(0x40 + i % 64), 0xD3, 0xA4});  // sample
      for (int k = 0; k < 41; ++k) addItem(w, {0x00});                      // NOPs
    }
  };
  pace(260);
  addItem(w, {0x3E, 0x3F, 0xD3, 0x9B});  // show page 1
  addItem(w, {0xC3, 0x00, 0x96});        // JP 9600h
  pace(260);
  addItem(w, {0x3E, 0x1F, 0xD3, 0x9B});  // show page 0
  return endStream(w);
}

// The defaults are what a preview that cannot be opened reports, so the comparisons then fail
// instead of reading leftovers.
struct PreviewFacts {
  std::string video_codec;
  int width = 0;
  int height = 0;
  int sample_rate = 0;
  int video_frames = 0;
};

// Takes codec, size and sample rate from the stream parameters and counts the packets of the video
// stream. Nothing is decoded: the count stands for pictures because each packet holds one.
PreviewFacts probePreview(const std::string& path) {
  PreviewFacts facts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return facts;
  // Reads ahead into the file to fill in parameters that the container's header may leave out.
  avformat_find_stream_info(format, nullptr);
  int video_index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      facts.video_codec = avcodec_get_name(par->codec_id);
      facts.width = par->width;
      facts.height = par->height;
      video_index = static_cast<int>(i);
    }
    if (par->codec_type == AVMEDIA_TYPE_AUDIO) facts.sample_rate = par->sample_rate;
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video_index) ++facts.video_frames;
    // Each read gives the packet a new reference to its data, which has to be dropped before the
    // packet is filled again, or the memory leaks.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return facts;
}

TEST(PlayJob, WritesPreviewReportStillsAndSound) {
  const std::string dir = makeTestFolder("play-job-outputs");
  writeFileBytes(dir + "/M.QVN", makeMovieFile(twoFlipStream()));
  const ProgramResult run =
      runProgram(kQvnplayPath, {"M.QVN", "/out", "p.mkv", "/report", "r.txt", "/png", "2,0",
                                "/wav", "s.wav", "/x2"},
                 dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("frames shown: 3 (the first picture and 2 page flips)\n"), std::string::npos);
  EXPECT_NE(run.out.find("result: no breach\n"), std::string::npos);
  // The report ends with the files written.
  const std::string written =
      "result: no breach\nwritten: p.mkv (preview)\nwritten: r.txt (report)\n"
      "written: s.wav (sound)\nwritten: frame_0.png, frame_2.png (stills)\n";
  EXPECT_EQ(run.out.substr(run.out.size() - std::min(run.out.size(), written.size())), written);
  EXPECT_EQ(run.err, "");

  const Bytes report_bytes = readFileBytes(dir + "/r.txt");
  const std::string report(report_bytes.begin(), report_bytes.end());
  EXPECT_NE(report.find("samples played: 520\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  frame 2: value 0x1F at T-state"), std::string::npos) << report;

  // The WAV file holds the samples as they were sent: a 44-byte header, then the bytes.
  const Bytes wav = readFileBytes(dir + "/s.wav");
  ASSERT_EQ(wav.size(), 44u + 520u);
  EXPECT_EQ(Bytes(wav.begin(), wav.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
  EXPECT_EQ(wav[24] | (wav[25] << 8), kSampleRateHz);
  for (int i = 0; i < 520; ++i) ASSERT_EQ(wav[44 + i], 0x40 + (i % 260) % 64) << i;

  EXPECT_TRUE(std::filesystem::exists(dir + "/frame_0.png"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/frame_2.png"));
  const PreviewFacts facts = probePreview(dir + "/p.mkv");
  EXPECT_EQ(facts.video_codec, "h264");
  EXPECT_EQ(facts.width, 512);
  EXPECT_EQ(facts.height, 424);
  EXPECT_EQ(facts.sample_rate, kSampleRateHz);
  // The movie ends at T-state 124800 or so: fields 0, 1 and 2 (119472) are shown.
  EXPECT_EQ(facts.video_frames, 3);
}

/// Page 1 (black) shown 2.003 s in, page 0 (the first picture) again 4 s later, the end 1 s
/// after that: delay calls between them, each sector of 169 of them 32113 T-states long. Both
/// flips land early in a video field's blanking.
Bytes slowFlipStream() {
  SectorWriter w;
  const auto waitFields = [&w](int64_t fields, int64_t extra_tstates) {
    const int64_t tstates = fields * k60HzField.t_states + extra_tstates;
    addWait(w, tstates * 169 / 32113 * kDelayCallTStates);
  };
  waitFields(120, 2000);
  addItem(w, {0x3E, 0x3F, 0xD3, 0x9B});  // show page 1
  waitFields(240, 0);
  addItem(w, {0x3E, 0x1F, 0xD3, 0x9B});  // show page 0
  waitFields(60, 0);
  return endStream(w);
}

// A time code in /png, written as /ss takes it, writes the picture on the screen at that
// moment: the same still, byte for byte, as the frame shown then.
TEST(PlayJob, StillsAtTimeCodesAreThePicturesOnTheScreenThen) {
  const std::string dir = makeTestFolder("play-job-time-stills");
  writeFileBytes(dir + "/M.QVN", makeMovieFile(slowFlipStream()));
  const ProgramResult run = runProgram(
      kQvnplayPath, {"M.QVN", "/png", "0,1,2,0:05,1.5,0:06.5,0:00:00.0", "/report", "r.txt"}, dir);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("written: frame_0.png, frame_1.png, frame_2.png, time_0.000s.png, "
                         "time_1.500s.png, time_5.000s.png, time_6.500s.png (stills)\n"),
            std::string::npos)
      << run.out;
  const struct Case {
    const char* still;
    const char* frame;
  } kCases[] = {
      {"time_0.000s.png", "frame_0.png"},
      {"time_1.500s.png", "frame_0.png"},
      {"time_5.000s.png", "frame_1.png"},
      {"time_6.500s.png", "frame_2.png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.still);
    EXPECT_EQ(readFileBytes(dir + "/" + c.still), readFileBytes(dir + "/" + c.frame));
  }
  // The first picture and the black page 1 differ, so the stills tell them apart.
  EXPECT_NE(readFileBytes(dir + "/frame_0.png"), readFileBytes(dir + "/frame_1.png"));

  const ProgramResult late = runProgram(kQvnplayPath, {"M.QVN", "/png", "0:08"}, dir);
  EXPECT_EQ(late.status, 255);
  EXPECT_NE(late.err.find("qvnplay: the moment 8.000 s is past the movie's end at 7."),
            std::string::npos)
      << late.err;
}

TEST(PlayJob, ExitStatusTellsBreachesAndFailures) {
  const std::string dir = makeTestFolder("play-job-status");
  writeFileBytes(dir + "/clean.qvn", makeMovieFile({0xC3, 0x03, 0x90}));
  writeFileBytes(dir + "/breach.qvn", makeMovieFile({0x3E, 0x00, 0xD3, 0x80, 0xC3, 0x03, 0x90}));
  writeFileBytes(dir + "/short.qvn", Bytes(1000, 0));
  writeFileBytes(dir + "/clean8.qvn", makeMovieFile({0xC3, 0x03, 0x90}, false));
  // A video given where the movie belongs.
  std::filesystem::copy_file(std::string(QVN_SOURCE_DIR) + "/demo/demo.mp4", dir + "/clip.mp4",
                             std::filesystem::copy_options::overwrite_existing);
  // Twelve frames to judge the movies against.
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=64x48:r=10:d=1.2", "-c:v",
                                   "ffv1"},
                                  dir + "/v.mkv"));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_has;
    std::string err;
  } const kCases[] = {
      {{"clean.qvn"}, 0, "result: no breach\n", ""},
      {{"breach.qvn"}, 1, "  write to port 0x80 at offset 54786 (T 8)\n", ""},
      {{}, 255, "usage:\n", ""},
      {{"/x2"}, 255, "usage:\n", ""},
      {{"--help"}, 255, "usage:\n", ""},
      {{"-h"}, 255, "usage:\n", ""},
      {{"/?"}, 255, "usage:\n", ""},
      {{"clean.qvn", "/sc8"}, 255, "", "qvnplay: invalid option: /sc8\n"},
      // An MSX2 with a V9938 shows screen 8 movies only.
      {{"clean.qvn", "/msx", "HB-F1XD"}, 255, "",
       "qvnplay: HB-F1XD has a V9938, which shows screen 8 only: this movie is screen 12 "
       "(convert it with /sc8)\n"},
      {{"clean8.qvn", "/msx", "hb-f1xd"}, 0, "result: no breach\n", ""},
      {{"none.qvn"}, 255, "",
       "qvnplay: cannot open the movie file none.qvn: No such file or directory\n"},
      {{"short.qvn"}, 255, "",
       "qvnplay: short.qvn is not a movie file: 1000 bytes, shorter than the header and the "
       "first picture\n"},
      {{"clip.mp4"}, 255, "", "qvnplay: clip.mp4 is not a movie file: its header sets up "
                              "neither screen 12 nor screen 8\n"},
      {{"clean.qvn", "/png", "1"}, 255, "result: no breach\n",
       "qvnplay: frame 1 was never shown (the movie shows frames 0 to 0)\n"},
      {{"clean.qvn", "/out", "p.unknownext"}, 255, "",
       "qvnplay: no video container is known for the name p.unknownext\n"},
      // A movie that breaks the contract is judged all the same.
      {{"breach.qvn", "/compare", "v.mkv"}, 1, "\nsource frames: 12\nframes shown on time: 1\n", ""},
      {{"clean.qvn", "/compare", "none.mp4"}, 255, "",
       "qvnplay: cannot open the input video none.mp4\n"},
      {{"clean.qvn", "/compare", "v.mkv", "/start", "12"}, 255, "",
       "qvnplay: the input video has no frame at or after the start frame 12\n"},
      {{"clean.qvn", "/compare", "v.mkv", "/ss", "-5"}, 255, "",
       "qvnplay: the start frame is negative: -50\n"},
      {{"clean.qvn", "/compare", "v.mkv", "/size", "300,10"}, 255, "",
       "qvnplay: the picture does not fit on the screen with these options\n"},
      {{"clean.qvn", "/compare", "v.mkv", "/ss", "1:"}, 255, "",
       "Invalid time format. Use mm:ss.ff\nqvnplay: invalid time code for /ss: 1:\n"},
      {{"clean.qvn", "/a"}, 255, "",
       "qvnplay: /scale, /size, /a, /start, /ss, /vf and /loud go with /compare <input video>\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ProgramResult run = runProgram(kQvnplayPath, c.args, dir);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

// Videos, sounds, a picture and a text given where the movie belongs are refused, with the
// part of the header that is no movie's, and nothing is played: each of them is long enough
// to pass for a movie by its size. The AVI files carry zeros where a movie's routine lies.
TEST(PlayJob, RefusesFilesThatAreNoMovies) {
  const std::string dir = makeTestFolder("play-job-not-movies");
  // Noise, so that every codec's file outgrows the header and the first picture.
  const std::vector<std::string> picture = {
      "-f", "lavfi", "-i", "nullsrc=s=160x120:r=10:d=2,geq=random(1)*255:128:128"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=f=440:d=2"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const struct Fixture {
    const char* name;
    std::vector<std::string> args;
  } kFixtures[] = {
      {"clip.avi", with(picture, tone)},
      {"raw.avi", with(picture, {"-c:v", "rawvideo", "-pix_fmt", "bgr24"})},
      {"clip.mp4", with(with(picture, tone), {"-c:v", "libx264"})},
      {"mpeg4.mp4", with(picture, {"-c:v", "mpeg4"})},
      {"clip.mkv", with(with(picture, tone), {"-c:v", "ffv1"})},
      {"sound.mkv", {"-f", "lavfi", "-i", "anoisesrc=d=2", "-c:a", "flac"}},
      {"silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "2"}},
      {"tone.wav", tone},
      {"picture.png", {"-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v", "1"}},
  };
  std::vector<std::string> names;
  for (const Fixture& f : kFixtures) {
    ASSERT_TRUE(makeVideoWithFfmpeg(f.args, dir + "/" + f.name)) << f.name;
    names.push_back(f.name);
  }
  std::string text;
  while (text.size() < kStreamOffset) text += "A line of plain text, as notes are written.\n";
  writeFileBytes(dir + "/notes.txt", Bytes(text.begin(), text.end()));
  names.push_back("notes.txt");

  const std::vector<std::string> kFaults = {
      "its header sets up neither screen 12 nor screen 8\n",
      "its comment field (header bytes 0 to 255) is not a text ended by zeros\n",
      "header bytes 267 to 511 are not zero\n",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_GE(readFileBytes(dir + "/" + name).size(), static_cast<size_t>(kStreamOffset));
    const ProgramResult run = runProgram(kQvnplayPath, {name, "/report", "r.txt"}, dir);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    const std::string head = "qvnplay: " + name + " is not a movie file: ";
    ASSERT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    EXPECT_NE(std::find(kFaults.begin(), kFaults.end(), run.err.substr(head.size())),
              kFaults.end())
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/r.txt"));
  }
}

// A movie that the converter made, with one byte of its header damaged, is still a movie:
// it is played and judged, with the breach that the damage makes.
TEST(PlayJob, AMovieWithOneDamagedHeaderByteIsJudged) {
  const std::string dir = makeTestFolder("play-job-damaged-header");
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=0.5", "-f",
                                   "lavfi", "-i", "sine=f=440:d=0.5"},
                                  dir + "/v.mkv"));
  const MovieConversion made = convertToMovie(kQvnconvPath, dir + "/v.mkv", {}, dir + "/M.QVN");
  ASSERT_EQ(made.result.status, 0) << made.result.out << made.result.err;
  const struct Case {
    const char* what;
    int offset;
    uint8_t value;
    int status;
    const char* out_has;
  } kCases[] = {
      {"a byte after the comment", 200, 0x41, 0, "result: no breach\n"},
      {"a routine byte", kSetupRoutineOffset + 3, 0x28, 1, "mode: screen 8\n"},
      {"a byte after the routine", 400, 0x01, 0, "result: no breach\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Bytes movie = made.movie;
    movie[static_cast<size_t>(c.offset)] = c.value;
    writeFileBytes(dir + "/D.QVN", movie);
    const ProgramResult run = runProgram(kQvnplayPath, {"D.QVN"}, dir);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// A damaged input video makes the decoder complain at the error level; none of that comes
// out, the judgement does.
TEST(PlayJob, JudgingADamagedVideoPrintsNoLibraryLogLine) {
  const std::string dir = makeTestFolder("play-job-damaged-input");
  writeFileBytes(dir + "/M.QVN", makeMovieFile(twoFlipStream()));
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1", "-c:v",
                                   "libx264", "-f", "mpegts"},
                                  dir + "/v.ts"));
  Bytes video = readFileBytes(dir + "/v.ts");
  // Runs of flipped bytes all through the stream, past its first packets.
  constexpr size_t kDamageStart = 3000;
  constexpr size_t kDamageStep = 1500;
  constexpr size_t kDamageRun = 40;
  for (size_t at = kDamageStart; at + kDamageRun < video.size(); at += kDamageStep)
    for (size_t k = 0; k < kDamageRun; ++k) video[at + k] ^= 0x5A;
  writeFileBytes(dir + "/bad.ts", video);
  const ProgramResult run = runProgram(kQvnplayPath, {"M.QVN", "/compare", "bad.ts"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nsource frames: "), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

// On a terminal a run that writes a preview or judges the movie shows the share of the
// movie played and the time left on standard error, and clears that line for the report.
TEST(PlayJob, ProgressOnATerminalWhileAPreviewIsWritten) {
  const std::string dir = makeTestFolder("play-job-terminal");
  writeFileBytes(dir + "/M.QVN", makeMovieFile(twoFlipStream()));
  const struct Case {
    std::vector<std::string> args;
    bool progress;
  } kCases[] = {
      {{"M.QVN", "/out", "p.mkv"}, true},
      {{"M.QVN", "/wav", "s.wav"}, false},  // quick enough without
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TerminalRun run = runOnTerminal(kQvnplayPath, c.args, "", dir);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    const size_t progress = run.shown.find("playing   ");
    EXPECT_EQ(progress != std::string::npos, c.progress) << run.shown;
    if (c.progress) {
      const std::string line = run.shown.substr(progress, run.shown.find('\r', progress) - progress);
      EXPECT_NE(line.find("%  elapsed "), std::string::npos) << line;
      EXPECT_NE(line.find("  left "), std::string::npos) << line;
      EXPECT_NE(run.shown.find(" \rmovie: M.QVN\r\n"), std::string::npos) << run.shown;
    } else {
      EXPECT_EQ(run.shown.rfind("movie: M.QVN\r\n", 0), 0u) << run.shown;
    }
    EXPECT_NE(run.shown.find("result: no breach\r\nwritten: "), std::string::npos) << run.shown;
  }
}

TEST(PlayJob, ContainerWithoutH264GetsALosslessCodec) {
  const AVOutputFormat* mkv = av_guess_format(nullptr, "p.mkv", nullptr);
  ASSERT_NE(mkv, nullptr);
  const PreviewCodecs lossless = choosePreviewCodecs(mkv, false);
  ASSERT_NE(lossless.video, nullptr);
  EXPECT_STREQ(lossless.video->name, "ffv1");
  const AVOutputFormat* mp4 = av_guess_format(nullptr, "p.mp4", nullptr);
  ASSERT_NE(mp4, nullptr);
  const PreviewCodecs usual = choosePreviewCodecs(mp4, true);
  ASSERT_NE(usual.video, nullptr);
  ASSERT_NE(usual.audio, nullptr);
  EXPECT_EQ(usual.video->id, AV_CODEC_ID_H264);
  EXPECT_EQ(usual.audio->id, AV_CODEC_ID_ALAC);

  // A whole lossless preview: two pictures and a little sound.
  const std::string path = makeTestFolder("play-job-lossless") + "/p.mkv";
  PreviewVideo preview;
  std::string error;
  ASSERT_TRUE(openPreviewVideo(preview, path, 256, 212, k60HzField, false, false, error)) << error;
  const Bytes rgb(256 * 212 * 3, 0x7F);
  const Bytes sound(3000, 0x90);
  for (int field = 0; field < 2; ++field) {
    ASSERT_TRUE(writePreviewPicture(preview, rgb.data(), field, error)) << error;
    ASSERT_TRUE(writePreviewSound(preview, sound.data(), sound.size(), error)) << error;
  }
  ASSERT_TRUE(finishPreviewVideo(preview, error)) << error;
  const PreviewFacts facts = probePreview(path);
  EXPECT_EQ(facts.video_codec, "ffv1");
  EXPECT_EQ(facts.video_frames, 2);
  EXPECT_EQ(facts.sample_rate, kSampleRateHz);
}

}  // namespace
