/*
 * Checks the VDP model alone, without a movie or CPU: each test allocates a Vdp, sets its
 * registers directly or through the port functions, and reads back the state. The port functions
 * return the register written, or kNoRegisterWritten. The last test carries one Vdp through all
 * its steps, so their order matters.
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
    vdp->registers[25] = c.register25;
    // Bit 3 alone decides: 18h has it set besides bit 4, while F7h has every other bit set and
    // still gives false.
    EXPECT_EQ(showsYjk(*vdp), c.yjk);
  }
}

TEST(V9958, TheStartStateShowsTheMovieMode) {
  const std::vector<uint8_t> picture(kPictureBytes, 0x5A);
  auto vdp = std::make_unique<Vdp>();
  resetVdp(*vdp, picture, true);
  EXPECT_TRUE(showsYjk(*vdp));
  // Resetting the same object shows that the YJK bit left by the first reset is cleared.
  resetVdp(*vdp, picture, false);
  EXPECT_FALSE(showsYjk(*vdp));
}

TEST(V9958, CommandRegistersTakeWritesThroughEitherPort) {
  const std::vector<uint8_t> picture(kPictureBytes, 0);
  auto vdp = std::make_unique<Vdp>();
  resetVdp(*vdp, picture, true);
  // Register 17 = 32, auto-increment on, then registers 32 to 46 through port 0x9B.
  EXPECT_EQ(writeVdpControl(*vdp, kFirstCommandRegister), kNoRegisterWritten);
  // The control port takes two bytes, value first, then 80h plus the register number, so only this
  // second write reaches a register.
  EXPECT_EQ(writeVdpControl(*vdp, 0x80 | kIndirectRegister), kIndirectRegister);
  for (int i = 0; i < kCommandRegisterCount; ++i) {
    // Checked before each write, so registers 32 to 45 must not start a command; only the
    // fifteenth write, to 46, does.
    EXPECT_FALSE(vdp->command_started);
    EXPECT_EQ(writeVdpIndirect(*vdp, static_cast<uint8_t>(0x10 + i)), kFirstCommandRegister + i);
  }
  EXPECT_TRUE(vdp->command_started);
  const CommandRegisters written = commandRegisters(*vdp);
  for (int i = 0; i < kCommandRegisterCount; ++i) EXPECT_EQ(written[i], 0x10 + i);
  EXPECT_EQ(vdp->registers[kIndirectRegister], kCommandByteRegister + 1);

  // A direct write to register 46 through the control port starts one too.
  vdp->command_started = false;
  EXPECT_EQ(writeVdpControl(*vdp, kHmmvCommand), kNoRegisterWritten);
  EXPECT_EQ(writeVdpControl(*vdp, 0x80 | kCommandByteRegister), kCommandByteRegister);
  EXPECT_TRUE(vdp->command_started);
  EXPECT_EQ(commandRegisters(*vdp)[kCommandRegisterCount - 1], kHmmvCommand);

  // Register 17 aimed at itself writes nothing; at register 2 with no step it stays there.
  vdp->registers[kIndirectRegister] = 0x80 | kIndirectRegister;
  // Bit 7 of register 17 turns the auto-increment off, so its value must come through unchanged.
  EXPECT_EQ(writeVdpIndirect(*vdp, 0x12), kNoRegisterWritten);
  EXPECT_EQ(vdp->registers[kIndirectRegister], 0x80 | kIndirectRegister);
  vdp->registers[kIndirectRegister] = kIndirectToRegister2;
  EXPECT_EQ(writeVdpIndirect(*vdp, kShowPage1), kPageRegister);
  EXPECT_EQ(vdp->registers[kIndirectRegister], kIndirectToRegister2);
  EXPECT_EQ(shownPageBase(*vdp), kPage1Base);
}

}  // namespace
