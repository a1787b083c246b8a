// Compares pictures of the screen for bench/yjk_blue.sh: raw RGB24 files (the `ffmpeg -f
// rawvideo -pix_fmt rgb24` of PNG stills), or movie files, read whole.
//
//   yjk_blue_diff pictures <a.rgb> <b.rgb> <x> <y> <w> <h>
//     a and b hold the same number of 256 x 212 pictures (two readings of the same pages);
//     over the area (left, top, width, height) of every picture: the pixels whose colour
//     differs, each component's differences in 5-bit levels (the 8-bit values taken back to
//     the levels they widen), and the PSNR of b against a.
//
//   yjk_blue_diff groups <a.QVN> <b.QVN> <x> <y> <w> <h>
//     the first pictures of two screen 12 movies (file offset 512, 256 x 212 bytes): the
//     groups of four pixels within the area whose bytes differ, those whose J or K differ.
//
//   yjk_blue_diff screenshot <shot.rgb> <shot width> <shot height> <still.rgb> <bits>
//     shot is a screenshot of an emulator with the screen's picture somewhere in its borders,
//     still one 256 x 212 picture of qvnplay; bits the levels of red, green and blue (5,5,5
//     for screen 12, 3,3,2 for screen 8). Finds the place of the picture in the shot (the one
//     that agrees best in red and green), then prints for every component which 8-bit values
//     of the shot stand where the still shows each level, and how many pixels of the picture
//     agree in all three components once every level is mapped to the shot's most common
//     value for it (in red and green where they have the component's number of bits).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 256;
constexpr int kScreenHeight = 212;
constexpr int kPixelBytes = 3;
constexpr int kPictureBytes = kScreenWidth * kScreenHeight * kPixelBytes;
constexpr int kComponents = 3;
const char* const kComponentNames[kComponents] = {"red", "green", "blue"};

bool readFile(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open '%s'\n", path);
    return false;
  }
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(file);
  return true;
}

/// The n-bit level (n = 5, 3 or 2) that an 8-bit value widened from one stands for.
int levelOf(int value, int bits) {
  const int level_max = (1 << bits) - 1;
  return (value * level_max + 127) / 255;
}

struct Area {
  int x;
  int y;
  int width;
  int height;
};

int comparePictures(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Area area) {
  if (a.size() != b.size() || a.empty() || a.size() % kPictureBytes != 0) {
    std::fprintf(stderr, "the two files do not hold the same number of pictures\n");
    return 1;
  }
  const size_t pictures = a.size() / kPictureBytes;
  int64_t pixels = 0;
  int64_t differing = 0;
  uint64_t squared = 0;
  std::map<int, int64_t> level_steps[kComponents];
  for (size_t p = 0; p < pictures; ++p) {
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const size_t at = p * kPictureBytes + (static_cast<size_t>(y) * kScreenWidth + x) * 3;
        bool differs = false;
        for (int c = 0; c < kComponents; ++c) {
          const int d = b[at + c] - a[at + c];
          squared += static_cast<uint64_t>(d * d);
          if (d == 0) continue;
          differs = true;
          ++level_steps[c][levelOf(b[at + c], 5) - levelOf(a[at + c], 5)];
        }
        ++pixels;
        if (differs) ++differing;
      }
    }
  }
  const double mse = static_cast<double>(squared) / static_cast<double>(pixels * kComponents);
  std::printf("pictures %zu, pixels %lld, differing %lld (%.2f %%)\n", pictures,
              static_cast<long long>(pixels), static_cast<long long>(differing),
              100.0 * static_cast<double>(differing) / static_cast<double>(pixels));
  for (int c = 0; c < kComponents; ++c) {
    std::printf("%s:", kComponentNames[c]);
    if (level_steps[c].empty()) std::printf(" no difference");
    for (const auto& [step, count] : level_steps[c])
      std::printf(" %+d level: %lld (%.2f %%)", step, static_cast<long long>(count),
                  100.0 * static_cast<double>(count) / static_cast<double>(pixels));
    std::printf("\n");
  }
  if (squared == 0)
    std::printf("PSNR: identical\n");
  else
    std::printf("PSNR %.2f dB (MSE %.4f)\n", 10.0 * std::log10(255.0 * 255.0 / mse), mse);
  return 0;
}

/// Pixels of the picture at (dx, dy) in the shot whose red and green differ from the still's.
int64_t placeMismatch(const std::vector<uint8_t>& shot, int shot_width,
                      const std::vector<uint8_t>& still, int dx, int dy) {
  int64_t mismatch = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t* s = &shot[(static_cast<size_t>(y + dy) * shot_width + x + dx) * 3];
      const uint8_t* q = &still[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
      mismatch += std::abs(s[0] - q[0]) > 8 || std::abs(s[1] - q[1]) > 8;
    }
  }
  return mismatch;
}

int compareScreenshot(const std::vector<uint8_t>& shot, int shot_width, int shot_height,
                      const std::vector<uint8_t>& still, const int bits[kComponents]) {
  if (static_cast<int64_t>(shot.size()) != int64_t{shot_width} * shot_height * 3 ||
      still.size() != static_cast<size_t>(kPictureBytes) || shot_width < kScreenWidth ||
      shot_height < kScreenHeight) {
    std::fprintf(stderr, "sizes do not match\n");
    return 1;
  }
  int best_dx = 0;
  int best_dy = 0;
  int64_t best = -1;
  for (int dy = 0; dy + kScreenHeight <= shot_height; ++dy) {
    for (int dx = 0; dx + kScreenWidth <= shot_width; ++dx) {
      const int64_t mismatch = placeMismatch(shot, shot_width, still, dx, dy);
      if (best < 0 || mismatch < best) {
        best = mismatch;
        best_dx = dx;
        best_dy = dy;
      }
    }
  }
  std::printf("picture at (%d, %d) of the %d x %d shot\n", best_dx, best_dy, shot_width,
              shot_height);
  // For every component and every level of the still: the shot's values there and counts.
  std::vector<std::map<int, int64_t>> seen[kComponents];
  for (int c = 0; c < kComponents; ++c) seen[c].resize(1u << bits[c]);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t* s = &shot[(static_cast<size_t>(y + best_dy) * shot_width + x + best_dx) * 3];
      const uint8_t* q = &still[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
      for (int c = 0; c < kComponents; ++c) ++seen[c][levelOf(q[c], bits[c])][s[c]];
    }
  }
  // One line per component: level=qvnplay's value:the shot's value, the shot's values
  // joined by / where it shows several for one level (the pixels of each in brackets).
  for (int c = 0; c < kComponents; ++c) {
    std::printf("%s:", kComponentNames[c]);
    const int level_max = (1 << bits[c]) - 1;
    for (size_t level = 0; level < seen[c].size(); ++level) {
      if (seen[c][level].empty()) continue;
      std::printf(" %zu=%d:", level, (static_cast<int>(level) * 255 + level_max / 2) / level_max);
      const char* separator = "";
      for (const auto& [value, count] : seen[c][level]) {
        std::printf("%s%d", separator, value);
        if (seen[c][level].size() > 1) std::printf("[%lld]", static_cast<long long>(count));
        separator = "/";
      }
    }
    std::printf("\n");
  }
  // Each level is taken to the value that the shot shows most often for it in red and green
  // where they have the component's number of bits, else in the component itself: in screen
  // 12 red and green, which both readings of blue show alike, settle what blue's levels look
  // like.
  std::vector<int> mapped[kComponents];
  for (int c = 0; c < kComponents; ++c) {
    mapped[c].assign(seen[c].size(), -1);
    for (size_t level = 0; level < seen[c].size(); ++level) {
      std::map<int, int64_t> pooled;
      for (int other = 0; other < 2; ++other) {
        if (bits[other] != bits[c]) continue;
        for (const auto& [value, count] : seen[other][level]) pooled[value] += count;
      }
      if (pooled.empty()) pooled = seen[c][level];
      int64_t most = 0;
      for (const auto& [value, count] : pooled) {
        if (count > most) {
          most = count;
          mapped[c][level] = value;
        }
      }
    }
  }
  int64_t agree = 0;
  int64_t agree_component[kComponents] = {};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const uint8_t* s = &shot[(static_cast<size_t>(y + best_dy) * shot_width + x + best_dx) * 3];
      const uint8_t* q = &still[(static_cast<size_t>(y) * kScreenWidth + x) * 3];
      bool all = true;
      for (int c = 0; c < kComponents; ++c) {
        const bool same = mapped[c][levelOf(q[c], bits[c])] == s[c];
        agree_component[c] += same;
        all = all && same;
      }
      agree += all;
    }
  }
  constexpr double kPixels = kScreenWidth * kScreenHeight;
  std::printf("pixels agreeing once every level is mapped: %lld of %d (%.2f %%); red %.2f %%, "
              "green %.2f %%, blue %.2f %%\n",
              static_cast<long long>(agree), kScreenWidth * kScreenHeight,
              100.0 * static_cast<double>(agree) / kPixels,
              100.0 * static_cast<double>(agree_component[0]) / kPixels,
              100.0 * static_cast<double>(agree_component[1]) / kPixels,
              100.0 * static_cast<double>(agree_component[2]) / kPixels);
  return 0;
}

constexpr int kHeaderBytes = 512;
constexpr int kPageBytes = kScreenWidth * kScreenHeight;
constexpr int kGroupPixels = 4;

int compareGroups(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Area area) {
  if (a.size() < kHeaderBytes + kPageBytes || b.size() < kHeaderBytes + kPageBytes) {
    std::fprintf(stderr, "a movie file is shorter than its first picture\n");
    return 1;
  }
  int64_t groups = 0;
  int64_t changed = 0;
  int64_t chroma_changed = 0;
  int64_t bytes_changed = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; x += kGroupPixels) {
      const uint8_t* ga = &a[kHeaderBytes + y * kScreenWidth + x];
      const uint8_t* gb = &b[kHeaderBytes + y * kScreenWidth + x];
      bool differs = false;
      bool chroma_differs = false;
      for (int i = 0; i < kGroupPixels; ++i) {
        if (ga[i] == gb[i]) continue;
        ++bytes_changed;
        differs = true;
        // The low 3 bits of the four bytes hold the group's K and J.
        if ((ga[i] & 7) != (gb[i] & 7)) chroma_differs = true;
      }
      ++groups;
      changed += differs;
      chroma_changed += chroma_differs;
    }
  }
  std::printf("groups %lld, changed %lld (%.2f %%), J or K changed %lld (%.2f %%), bytes changed "
              "%lld (%.2f %%)\n",
              static_cast<long long>(groups), static_cast<long long>(changed),
              100.0 * static_cast<double>(changed) / static_cast<double>(groups),
              static_cast<long long>(chroma_changed),
              100.0 * static_cast<double>(chroma_changed) / static_cast<double>(groups),
              static_cast<long long>(bytes_changed),
              100.0 * static_cast<double>(bytes_changed) / static_cast<double>(groups * kGroupPixels));
  return 0;
}

bool parseArea(char** argv, Area& area) {
  area = Area{std::atoi(argv[0]), std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3])};
  if (area.x < 0 || area.y < 0 || area.width < 1 || area.height < 1 ||
      area.x + area.width > kScreenWidth || area.y + area.height > kScreenHeight) {
    std::fprintf(stderr, "the area lies outside the screen\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pictures" && argc == 8) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    if (!readFile(argv[2], a) || !readFile(argv[3], b)) return 1;
    Area area{};
    if (!parseArea(argv + 4, area)) return 1;
    return comparePictures(a, b, area);
  }
  if (command == "groups" && argc == 8) {
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    Area area{};
    if (!readFile(argv[2], a) || !readFile(argv[3], b) || !parseArea(argv + 4, area)) return 1;
    return compareGroups(a, b, area);
  }
  if (command == "screenshot" && argc == 7) {
    std::vector<uint8_t> shot;
    std::vector<uint8_t> still;
    if (!readFile(argv[2], shot) || !readFile(argv[5], still)) return 1;
    int bits[kComponents] = {};
    if (std::sscanf(argv[6], "%d,%d,%d", &bits[0], &bits[1], &bits[2]) != 3) return 1;
    return compareScreenshot(shot, std::atoi(argv[3]), std::atoi(argv[4]), still, bits);
  }
  std::fprintf(stderr,
               "usage: yjk_blue_diff pictures <a.rgb> <b.rgb> <x> <y> <w> <h>\n"
               "       yjk_blue_diff groups <a.QVN> <b.QVN> <x> <y> <w> <h>\n"
               "       yjk_blue_diff screenshot <shot.rgb> <width> <height> <still.rgb> <bits>\n");
  return 1;
}
