/*
 * Checks which values of register 25 make showsYjk true, and that the last argument of resetVdp
 * decides its answer.
 */
#include "qvnplay/machine/v9958.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qvnplay/machine/player_contract.h"

namespace {

TEST(V9958, RegisterTwentyFiveSelectsTheYjkColours) {
  struct Case {
    const char* name;
    uint8_t register25;
    bool yjk;
  } kCases[] = {
      {"screen 8", 0x00, false},
      {"screen 12", 0x08, true},
      {"YAE besides YJK", 0x18, true},
      {"every bit but YJK", 0xF7, false},
  };
  auto vdp = std::make_unique<Vdp>();
  vdp->registers.fill(0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Only bit 3 (0x08) counts: 0x18 has it set, 0xF7 has all the others.
    vdp->registers[25] = c.register25;
    EXPECT_EQ(showsYjk(*vdp), c.yjk);
  }
}

TEST(V9958, TheStartStateShowsTheMovieMode) {
  const std::vector<uint8_t> picture(kPictureBytes, 0x5A);
  auto vdp = std::make_unique<Vdp>();
  resetVdp(*vdp, picture, true);
  EXPECT_TRUE(showsYjk(*vdp));
  // Resetting the same Vdp shows that the mode left by the first reset is cleared.
  resetVdp(*vdp, picture, false);
  EXPECT_FALSE(showsYjk(*vdp));
}

}  // namespace
