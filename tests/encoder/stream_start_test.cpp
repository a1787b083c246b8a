#include "encoder/stream_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder/stream_items.h"

namespace {

// Every stream whose bytes are the converter's own turns the sprites off; the default movie,
// and a movie for a model with an MSX-ENGINE (which is the default movie), do not.
TEST(StreamStart, TheSpritesGoOffInEveryStreamButTheDefaultMovie) {
  const struct Case {
    const char* name;
    bool hq;
    bool blit;
    bool screen8;
    const wchar_t* model;
    bool turns_off;
    bool fifty_hz = false;
  } kCases[] = {
      {"default", false, false, false, nullptr, false},
      {"/sc8", false, false, true, nullptr, false},
      {"/msx FS-A1WX", false, false, false, L"FS-A1WX", false},
      {"/msx FS-A1GT /sc8", false, false, true, L"FS-A1GT", false},
      {"/hq", true, false, false, nullptr, true},
      {"/hq /sc8", true, false, true, nullptr, true},
      {"/blit", true, true, false, nullptr, true},
      {"/blit /msx FS-A1WX", true, true, false, L"FS-A1WX", true},
      {"/msx HB-F1XV", false, false, false, L"HB-F1XV", true},
      {"/sc8 /msx HB-F1XD", false, false, true, L"HB-F1XD", true},
      {"/hq /msx C-BIOS", true, false, false, L"C-BIOS", true},
      {"/50hz", false, false, false, nullptr, true, true},
      {"/50hz /sc8 /msx FS-A1WX", false, false, true, L"FS-A1WX", true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ConversionSettings settings;
    settings.hq = c.hq;
    settings.blit = c.blit;
    settings.screen8 = c.screen8;
    settings.video_field = c.fifty_hz ? k50HzField : k60HzField;
    settings.msx_model = c.model != nullptr ? findMsxModel(c.model) : nullptr;
    ASSERT_EQ(c.model != nullptr, settings.msx_model != nullptr);
    EXPECT_EQ(c.turns_off, streamTurnsSpritesOff(settings));
  }
}

// The stream's first items: the first sample, then register 8 = 0x0A; a dropped frame goes
// back to their end, not to the stream's first byte. The default movie's stream starts with
// its first frame.
TEST(StreamStart, TheSpritesGoOffInTheFirstItemsAndStayInTheStream) {
  for (const bool hq : {false, true}) {
    SCOPED_TRACE(hq ? "/hq" : "default");
    std::vector<uint8_t> frame_bytes(4096);
    std::vector<uint8_t> track(100, 0x55);
    MovieStream stream;
    startMovieStream(stream, frame_bytes.data(), 4096, SampleBuffer{track.data(), 100}, 0);
    ConversionSettings settings;
    settings.hq = hq;
    emitStreamStart(stream, settings);
    const std::span<const uint8_t> start(frame_bytes.data(),
                                         static_cast<size_t>(stream.packer.write_pos));
    if (!hq) {
      EXPECT_TRUE(describeItems(start).empty());
      EXPECT_EQ(0, stream.commit_point.clock.now);
      continue;
    }
    EXPECT_EQ((std::vector<std::string>{"sample 55", "ctl 0a", "ctl 88"}), describeItems(start));
    const CycleClock after_start{20 + 2 * 21, 228};
    EXPECT_EQ(after_start.now, stream.packer.clock.now);
    EXPECT_EQ(after_start.now, stream.commit_point.clock.now);
    EXPECT_EQ(after_start.deadline, stream.commit_point.clock.deadline);
    EXPECT_EQ(12, stream.commit_point.sector_pos);
    EXPECT_EQ(1, stream.commit_point.sample_pos);
    beginFrame(stream);
    emitItem(stream.packer, ItemKind::Delay189);
    dropFrame(stream);
    EXPECT_EQ(after_start.now, stream.packer.clock.now);
    EXPECT_EQ(12, stream.packer.sector_pos);
  }
}

// On a machine without an MSX-ENGINE the two control writes take 20 T-states each.
TEST(StreamStart, SpritesOffIsRegister8AtTheMachinesWait) {
  std::vector<uint8_t> buffer(64);
  StreamPacker packer;
  packer.frame_bytes = buffer.data();
  packer.capacity = 64;
  packer.clock = {0, 1 << 30};
  packer.vdp_wait = 0;
  emitSpritesOff(packer);
  EXPECT_EQ((std::vector<std::string>{"ctl 0a", "ctl 88"}),
            describeItems(std::span(buffer.data(), static_cast<size_t>(packer.write_pos))));
  EXPECT_EQ(40, packer.clock.now);
}

}  // namespace
