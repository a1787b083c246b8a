#include "media/display_matrix.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

namespace {

constexpr size_t kMatrixBytes = 9 * sizeof(int32_t);
/// How far from a quarter turn an angle may be, in degrees.
constexpr double kAngleSlack = 1.0;

bool near(double angle, double quarter_turns) {
  return std::fabs(angle - 90.0 * quarter_turns) < kAngleSlack;
}

}  // namespace

// FFmpeg 6.1 keeps a stream's side data in its codec parameters and deprecates the stream's
// own list, which 5.1 alone has.
const int32_t* streamDisplayMatrix(const AVStream& stream) {
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
  const AVPacketSideData* side_data =
      av_packet_side_data_get(stream.codecpar->coded_side_data, stream.codecpar->nb_coded_side_data,
                              AV_PKT_DATA_DISPLAYMATRIX);
  if (side_data == nullptr || side_data->size < kMatrixBytes) return nullptr;
  return reinterpret_cast<const int32_t*>(side_data->data);
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (data == nullptr || size < kMatrixBytes) return nullptr;
  return reinterpret_cast<const int32_t*>(data);
#endif
}

// The angle is the clockwise turn that shows the picture, in whole degrees from 0 to 360;
// matrix elements 0, 3 and 4 tell the mirrorings apart.
std::vector<FilterStep> uprightFilters(const int32_t* matrix) {
  if (matrix == nullptr) return {};
  double angle = -std::round(av_display_rotation_get(matrix));
  if (std::isnan(angle)) return {};
  angle -= 360.0 * std::floor(angle / 360.0 + 0.9 / 360.0);
  if (near(angle, 1)) return {{"transpose", matrix[3] > 0 ? "cclock_flip" : "clock"}};
  if (near(angle, 3)) return {{"transpose", matrix[3] < 0 ? "clock_flip" : "cclock"}};
  std::vector<FilterStep> steps;
  if (near(angle, 2) && matrix[0] < 0) steps.push_back({"hflip", ""});
  if ((near(angle, 2) || near(angle, 0)) && matrix[4] < 0) steps.push_back({"vflip", ""});
  return steps;
}
