// The screen 12 luminance table: for every Y, J and K the smallest Y that shows the same colour.
#pragma once

#include <cstdint>

constexpr int kYjkTableBytes = 32 * 64 * 64;

/// Fills the table; runs once per job before the first screen 12 conversion.
void buildYjkTable();

/// The table, indexed Y * 4096 + (J + 32) * 64 + (K + 32).
const uint8_t* yjkTable();

/// Index of the entry for luminance y (0 to 31) and chroma j, k (-32 to 31) in the table.
constexpr int yjkTableIndex(int y, int j, int k) { return y * 4096 + (j + 32) * 64 + (k + 32); }

/// The same table with the 32 luminances of each chroma pair side by side, indexed
/// (J + 32) * 2048 + (K + 32) * 32 + Y: the four pixels of a group share their J and K, so
/// their four entries lie in one cache line. Filled by buildYjkTable too.
const uint8_t* yjkTableByChroma();

constexpr int yjkByChromaIndex(int y, int j, int k) { return ((j + 32) * 64 + (k + 32)) * 32 + y; }
