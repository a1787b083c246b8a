/*
 * Sums colour errors group by group, in AVX2 blocks of eight where possible and one at a time for
 * the rest. Both ways give the same numbers, so where the split falls does not change the results.
 */
#include "picture/colour_error.h"

#include "picture/group_lanes.h"

namespace {

#ifdef QVN_GROUP_LANES
using group_lanes::kLaneGroups;

QVN_AVX2 void groupErrorsAvx2(bool screen8, const uint8_t* bytes, const uint8_t* rgb,
                              int blocks, uint32_t* errors) {
  for (int block = 0; block < blocks; ++block) {
    __m256i components[group_lanes::kGroupComponents];
    group_lanes::loadGroupComponents(rgb, components);
    // One unaligned load takes 32 screen bytes, a group to each 32-bit lane; the matching canvas
    // bytes are 96.
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i error = screen8 ? group_lanes::screen8BytesError(words, components)
                                  : group_lanes::screen12BytesError(words, components);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(errors), error);
    bytes += kLaneGroups * kColourGroupPixels;
    rgb += kLaneGroups * group_lanes::kGroupComponents;
    errors += kLaneGroups;
  }
}
#endif

}  // namespace

void groupErrors(bool screen8, const uint8_t* bytes, const uint8_t* rgb, int groups,
                 uint32_t* errors) {
  int done = 0;
#ifdef QVN_GROUP_LANES
  // With 20 groups and AVX2, done is 16: two blocks run and four groups are left. Without AVX2
  // done stays 0 and the portable code takes them all.
  done = group_lanes::laneGroupsOf(groups);
  groupErrorsAvx2(screen8, bytes, rgb, done / kLaneGroups, errors);
#endif
  // After 16 groups the rest starts 64 screen bytes, 192 canvas bytes and 16 errors further on.
  groupErrorsPortable(screen8, bytes + done * kColourGroupPixels,
                      rgb + done * 3 * kColourGroupPixels, groups - done, errors + done);
}

void groupErrorsPortable(bool screen8, const uint8_t* bytes, const uint8_t* rgb, int groups,
                         uint32_t* errors) {
  for (int g = 0; g < groups; ++g) {
    errors[g] = screen8 ? groupErrorScreen8(bytes, rgb) : groupErrorScreen12(bytes, rgb);
    bytes += kColourGroupPixels;
    rgb += 3 * kColourGroupPixels;
  }
}
