#include "qvnplay/output/preview_video.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "qvnplay/machine/player_contract.h"
#include "qvnplay/meter/picture_error.h"
#include "support/fixture_video.h"
#include "support/run_program.h"

namespace {

using Bytes = std::vector<uint8_t>;

/// What a preview or a still holds: its pictures as RGB, 3 bytes a pixel, and their size.
struct DecodedPictures {
  int width = 0;
  int height = 0;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  /// Pictures a second, as the container gives the stream's rate.
  double rate = 0.0;
  std::vector<Bytes> rgb;
};

/// One decoded picture into RGB as a player shows it: through the matrix and the range that
/// the stream declares, with the colour planes brought to the picture's size by a bicubic
/// filter, as ffplay does (a colour shared by two MSX pixels would bleed across here).
Bytes rgbOf(const AVFrame* frame) {
  SwsContext* scaler = sws_getContext(frame->width, frame->height,
                                      static_cast<AVPixelFormat>(frame->format), frame->width,
                                      frame->height, AV_PIX_FMT_RGB24,
                                      SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr,
                                      nullptr, nullptr);
  const int full_range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  const int* rgb_coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
  sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_ITU601), full_range,
                           rgb_coefficients, 1, 0, 1 << 16, 1 << 16);
  Bytes rgb(static_cast<size_t>(frame->width) * frame->height * 3);
  uint8_t* planes[1] = {rgb.data()};
  const int strides[1] = {frame->width * 3};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scaler);
  return rgb;
}

DecodedPictures decodePictures(const std::string& path) {
  DecodedPictures pictures;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return pictures;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (index >= 0) {
    pictures.rate = av_q2d(format->streams[index]->r_frame_rate);
    const AVCodecParameters* parameters = format->streams[index]->codecpar;
    decoder = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(decoder, parameters);
    avcodec_open2(decoder, nullptr, nullptr);
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      pictures.width = frame->width;
      pictures.height = frame->height;
      pictures.format = static_cast<AVPixelFormat>(frame->format);
      pictures.rgb.push_back(rgbOf(frame));
      av_frame_unref(frame);
    }
  };
  while (decoder != nullptr && av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) receive();
    av_packet_unref(packet);
  }
  if (decoder != nullptr && avcodec_send_packet(decoder, nullptr) >= 0) receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return pictures;
}

/// The T-state of every page flip, from the report's list.
std::vector<int64_t> flipTimes(const std::string& report) {
  std::vector<int64_t> times;
  std::istringstream lines(report);
  std::string line;
  const std::string mark = " at T-state ";
  while (std::getline(lines, line)) {
    const size_t at = line.find(mark);
    if (line.rfind("  frame ", 0) == 0 && at != std::string::npos)
      times.push_back(std::stoll(line.substr(at + mark.size())));
  }
  return times;
}

/// The frame on the screen during a video field of video_field: the page flips made by its
/// start.
int64_t frameShownAt(const std::vector<int64_t>& flips, int64_t field,
                     const VideoField& video_field) {
  return std::upper_bound(flips.begin(), flips.end(), field * video_field.t_states) -
         flips.begin();
}

std::string frameList(size_t frames) {
  std::string list;
  for (size_t i = 0; i < frames; ++i) list += (i == 0 ? "" : ",") + std::to_string(i);
  return list;
}

// The preview shows the MSX's pixels: every picture in it, decoded as a player decodes it, is
// within 45 dB of qvnplay's PNG still of the frame on the screen at that field, at the same
// size. A movie of moving colour bars and gradients in either mode, made by the converter;
// and one made and played with "/50hz", whose preview has a picture for each of its 50.16
// fields a second.
TEST(PreviewVideo, EveryPictureMatchesTheStillOfItsFrame) {
  constexpr double kLeastPsnrDb = 45.0;
  const std::string dir = makeTestFolder("preview-pixels");
  ASSERT_TRUE(makeVideoWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=15:d=2", "-f",
                                   "lavfi", "-i", "sine=f=440:d=2"},
                                  dir + "/v.mkv"));
  const struct Case {
    const char* mode;
    std::vector<std::string> options;
    const VideoField& field = k60HzField;
  } kCases[] = {{"screen 12", {}}, {"screen 8", {"/sc8"}}, {"50 Hz", {"/50hz"}, k50HzField}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    const MovieConversion made =
        convertToMovie(kQvnconvPath, dir + "/v.mkv", c.options, dir + "/M.QVN");
    ASSERT_EQ(made.result.status, 0) << made.result.out << made.result.err;
    const std::vector<std::string> on_field =
        c.field == k50HzField ? std::vector<std::string>{"/50hz"} : std::vector<std::string>{};
    std::vector<std::string> report_args = {"M.QVN", "/report", "r.txt"};
    report_args.insert(report_args.end(), on_field.begin(), on_field.end());
    ASSERT_EQ(runProgram(kQvnplayPath, report_args, dir).status, 0);
    const Bytes report = readFileBytes(dir + "/r.txt");
    const std::vector<int64_t> flips = flipTimes(std::string(report.begin(), report.end()));
    ASSERT_GE(flips.size(), 5u);
    std::vector<std::string> preview_args = {"M.QVN", "/out", "p.mp4", "/x2", "/png",
                                             frameList(flips.size() + 1)};
    preview_args.insert(preview_args.end(), on_field.begin(), on_field.end());
    const ProgramResult played = runProgram(kQvnplayPath, preview_args, dir);
    ASSERT_EQ(played.status, 0) << played.out << played.err;

    const DecodedPictures preview = decodePictures(dir + "/p.mp4");
    EXPECT_EQ(preview.width, kPageWidth * kPreviewScale);
    EXPECT_EQ(preview.height, kPageHeight * kPreviewScale);
    EXPECT_EQ(preview.format, AV_PIX_FMT_YUV444P);
    EXPECT_NEAR(preview.rate, kZ80ClockHz / static_cast<double>(c.field.t_states), 0.01);
    // A picture for every field that the report counts.
    const std::string report_text(report.begin(), report.end());
    const std::string fields_label = "video fields: ";
    const size_t fields_at = report_text.find(fields_label);
    ASSERT_NE(fields_at, std::string::npos) << report_text;
    EXPECT_EQ(static_cast<long long>(preview.rgb.size()),
              std::stoll(report_text.substr(fields_at + fields_label.size())));
    ASSERT_GT(preview.rgb.size(), flips.size());
    std::vector<DecodedPictures> stills;
    for (size_t frame = 0; frame <= flips.size(); ++frame)
      stills.push_back(decodePictures(dir + "/frame_" + std::to_string(frame) + ".png"));
    std::vector<double> figures;
    for (size_t field = 0; field < preview.rgb.size(); ++field) {
      const DecodedPictures& still =
          stills[frameShownAt(flips, static_cast<int64_t>(field), c.field)];
      ASSERT_EQ(still.rgb.size(), 1u);
      ASSERT_EQ(still.rgb[0].size(), preview.rgb[field].size());
      const Bytes& a = preview.rgb[field];
      const Bytes& b = still.rgb[0];
      uint64_t squared = 0;
      for (size_t i = 0; i < a.size(); ++i) squared += (a[i] - b[i]) * (a[i] - b[i]);
      figures.push_back(psnrOf(squared, static_cast<int64_t>(a.size())));
      EXPECT_GE(figures.back(), kLeastPsnrDb) << "field " << field;
    }
    std::sort(figures.begin(), figures.end());
    std::printf("preview against the stills, %s: %zu pictures, min %.2f dB, median %.2f dB\n",
                c.mode, figures.size(), figures.front(), figures[figures.size() / 2]);
  }
}

}  // namespace
