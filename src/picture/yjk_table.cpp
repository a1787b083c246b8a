#include "picture/yjk_table.h"

namespace {
uint8_t g_table[kYjkTableBytes];
}

void buildYjkTable() {}
const uint8_t* yjkTable() { return g_table; }
