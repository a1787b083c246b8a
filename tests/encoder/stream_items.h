// Reads stream bytes back as the items they are made of, for the tests' expectations.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

/// The items of stream bytes that start at sector offset sector_pos, one text each: "sample 11",
/// "ctl 40", "outi 55", "lde 55", "oute", "nop", "delay17", "delay40", "delay189", "flip 3f"
/// (a write to port 0x9B while register 17 reaches register 2; else "indirect 3f"),
/// "frame end", "movie end", "plain tail", "sample tail 11". The fill before a tail is left out;
/// an unknown byte gives "? xx" and ends the list.
std::vector<std::string> describeItems(std::span<const uint8_t> bytes, int sector_pos = 0);
