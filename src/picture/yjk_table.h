// The screen 12 luminance table: for every Y, J and K the smallest Y that shows the same colour.
#pragma once

#include <cstdint>

constexpr int kYjkTableBytes = 32 * 64 * 64;

/// Fills the table; runs once per job before the first screen 12 conversion.
void buildYjkTable();

/// The table, indexed Y * 4096 + (J + 32) * 64 + (K + 32).
const uint8_t* yjkTable();
