#include "picture/hq_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "picture/canvas_kinds.h"
#include "picture/canvas_painting.h"
#include "picture/hq_screen12.h"
#include "picture/hq_screen8.h"
#include "picture/yjk_table.h"

namespace {

std::vector<uint8_t> convertSmoothed(const HqPictureFilter& filter, bool screen8) {
  std::vector<uint8_t> picture = makeStainedPicture();
  if (screen8) {
    convertHqScreen8(*filter.smoothed, asVramImage(picture));
  } else {
    convertHqScreen12(*filter.smoothed, asVramImage(picture));
  }
  return picture;
}

// Grain (pixels of a group moving apart by less than a camera's grain) is averaged; a
// component that moves farther, or a group that moves the same way as a whole (a fade),
// starts anew at once.
TEST(HqPicture, GrainIsAveragedAndMotionIsNot) {
  buildYjkTable();
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    HqPictureFilter filter;
    auto canvas = makeBlackCanvas();
    std::vector<uint8_t> picture = makeStainedPicture();
    const struct Step {
      uint8_t even;  // every component of the pixels in even columns
      uint8_t odd;   // and in odd columns
      uint8_t even_drawn;
      uint8_t odd_drawn;
    } kSteps[] = {
        {100, 100, 100, 100},  // the first frame is its own average
        {110, 90, 105, 95},    // grain: half of each step is taken in
        {101, 99, 103, 97},
        {113, 113, 113, 113},  // steps of 10 and 16 together: the group moves
        {200, 26, 200, 26},    // steps of 87 apart: each far more than grain
        {200, 26, 200, 26},    // nothing changes: the groups keep their bytes
    };
    for (const Step& step : kSteps) {
      for (int x = 0; x < kCanvasWidth; ++x) {
        const uint8_t v = x % 2 == 0 ? step.even : step.odd;
        paintRectangle(*canvas, x, 0, 1, kCanvasHeight, {v, v, v});
      }
      convertHqPicture(filter, *canvas, screen8, asVramImage(picture));
      EXPECT_EQ(step.even_drawn, filter.smoothed->bytes[0]);
      EXPECT_EQ(step.odd_drawn, filter.smoothed->bytes[kCanvasBytes - 1]);
      // The picture is the nearest-colour conversion of the averages, in every band of rows,
      // whether a group was converted again or kept.
      EXPECT_EQ(convertSmoothed(filter, screen8), picture);
    }
    // A change in the last pixel of a group alone is converted too.
    paintPixel(*canvas, 3, 0, {0, 0, 255});
    convertHqPicture(filter, *canvas, screen8, asVramImage(picture));
    EXPECT_EQ(convertSmoothed(filter, screen8), picture);
  }
}

uint8_t clampComponent(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

/// How one frame of a scene becomes the next.
struct SceneChange {
  const char* what;
  void (*change)(Canvas& canvas, std::mt19937& random);
};

constexpr SceneChange kSceneChanges[] = {
    {"fine grain",
     [](Canvas& c, std::mt19937& r) {
       for (uint8_t& b : c.bytes) b = clampComponent(b + static_cast<int>(r() % 9) - 4);
     }},
    {"the same frame again", [](Canvas&, std::mt19937&) {}},
    {"grain about as strong as the filter's limit",
     [](Canvas& c, std::mt19937& r) {
       for (uint8_t& b : c.bytes) b = clampComponent(b + static_cast<int>(r() % 61) - 30);
     }},
    {"a fade in the lower half",
     [](Canvas& c, std::mt19937&) {
       for (int i = kCanvasBytes / 2; i < kCanvasBytes; ++i) c.bytes[i] = clampComponent(c.bytes[i] + 9);
     }},
    {"a part that moves",
     [](Canvas& c, std::mt19937& r) {
       const int top = static_cast<int>(r() % 150);
       for (int y = top; y < top + 60; ++y) {
         uint8_t* row = c.bytes.data() + y * kCanvasRowBytes;
         std::rotate(row, row + 3 * static_cast<int>(1 + r() % 5), row + kCanvasRowBytes);
       }
     }},
    {"a few pixels change",
     [](Canvas& c, std::mt19937& r) {
       for (int n = 0; n < 300; ++n) c.bytes[r() % kCanvasBytes] = static_cast<uint8_t>(r());
     }},
};

/// The frames of a scene: `frames` of them, each from the one before by the change that the
/// frame's number picks (the first frame as the canvas kind paints it).
struct Scene {
  const CanvasKind* kind;
  int frames;
  const SceneChange* (*change)(int frame);
};

const SceneChange* everyChangeInTurn(int frame) {
  return &kSceneChanges[frame % std::size(kSceneChanges)];
}

/// Fine grain for long enough that the averages run out of bits and are rounded.
const SceneChange* fineGrainOnly(int) { return &kSceneChanges[0]; }

// Scenes of every kind of canvas, frame after frame through grain, stills, fades and motion,
// and a long still scene with grain: the picture step as the processor gets it gives the
// pictures of the portable one, with the same averages to the bit, taken in bands of rows of
// different sizes (and the portable one whole), in both modes.
TEST(HqPicture, FastStepIsThePortableOne) {
  buildYjkTable();
  std::vector<Scene> scenes;
  for (const CanvasKind& kind : kCanvasKinds) scenes.push_back({&kind, 14, everyChangeInTurn});
  scenes.push_back({&kCanvasKinds[6], 40, fineGrainOnly});
  std::mt19937 random(17);
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    for (const Scene& scene : scenes) {
      SCOPED_TRACE(testing::Message() << scene.kind->what << ", " << scene.frames << " frames");
      HqPictureFilter fast;
      HqPictureFilter portable;
      startHqPictureFilter(fast);
      startHqPictureFilter(portable);
      auto canvas = makeBlackCanvas();
      scene.kind->paint(*canvas, random);
      std::vector<uint8_t> fast_picture = makeStainedPicture();
      std::vector<uint8_t> portable_picture = makeStainedPicture();
      for (int frame = 0; frame < scene.frames; ++frame) {
        const SceneChange& change = *scene.change(frame);
        SCOPED_TRACE(testing::Message() << "frame " << frame << ", " << change.what);
        if (frame > 0) change.change(*canvas, random);
        const int band = frame % 2 == 0 ? 53 : 1 + frame;
        for (int first = 0; first < kScreenHeight; first += band) {
          convertHqRows(fast, *canvas, screen8, asVramImage(fast_picture), first,
                        std::min(first + band, kScreenHeight));
        }
        convertHqRowsPortable(portable, *canvas, screen8, asVramImage(portable_picture), 0,
                              kScreenHeight);
        ASSERT_EQ(portable_picture, fast_picture);
        ASSERT_EQ(portable.smoothed->bytes, fast.smoothed->bytes);
        ASSERT_EQ(0, std::memcmp(portable.average.data(), fast.average.data(),
                                 portable.average.size() * sizeof(float)));
      }
    }
  }
}

// Groups whose twelve steps add up to within rounding of the limit of a coherent move, from
// averages that use every bit of their fractions: whether such a group moves depends on the
// order in which the steps are added and on the comparison, and both must be the portable
// code's.
TEST(HqPicture, FastStepJudgesMovesAtTheLimitAsThePortableOne) {
  buildYjkTable();
  std::mt19937 random(23);
  std::uniform_real_distribution<double> step(5.0, 11.0);
  auto canvas = makeBlackCanvas();
  for (uint8_t& b : canvas->bytes) b = static_cast<uint8_t>(40 + random() % 160);
  std::vector<float> averages(kCanvasBytes);
  for (int at = 0; at < kCanvasBytes; at += 12) {
    const double sign = random() % 2 == 0 ? 1.0 : -1.0;
    double sum = 0.0;
    for (int i = at; i < at + 11; ++i) {
      averages[i] = static_cast<float>(canvas->bytes[i] - sign * step(random));
      sum += canvas->bytes[i] - static_cast<double>(averages[i]);
    }
    averages[at + 11] = static_cast<float>(canvas->bytes[at + 11] - (sign * 96.0 - sum));
  }
  for (const bool screen8 : {false, true}) {
    SCOPED_TRACE(screen8 ? "screen 8" : "screen 12");
    HqPictureFilter fast;
    HqPictureFilter portable;
    startHqPictureFilter(fast);
    startHqPictureFilter(portable);
    std::vector<uint8_t> fast_picture = makeStainedPicture();
    std::vector<uint8_t> portable_picture = makeStainedPicture();
    for (int frame = 0; frame < 2; ++frame) {
      // The first frame primes the rows; the second starts from the averages above.
      if (frame == 1) {
        fast.average = averages;
        portable.average = averages;
      }
      convertHqRows(fast, *canvas, screen8, asVramImage(fast_picture), 0, kScreenHeight);
      convertHqRowsPortable(portable, *canvas, screen8, asVramImage(portable_picture), 0,
                            kScreenHeight);
      ASSERT_EQ(portable_picture, fast_picture);
      ASSERT_EQ(0, std::memcmp(portable.average.data(), fast.average.data(),
                               portable.average.size() * sizeof(float)));
    }
  }
}

}  // namespace
