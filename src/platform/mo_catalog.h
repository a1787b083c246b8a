// Looking a message up in a compiled GNU message catalog (a .mo file) held in memory: the
// Windows program's built-in catalog, and on Linux the installed one when the C library's
// gettext cannot serve it (see message_language_posix.cpp).
#pragma once

#include <span>

/// The translation of message in catalog, or null when the catalog has none (or is not a
/// catalog, or message is empty). The text returned lies inside catalog.
const char* findInMoCatalog(std::span<const unsigned char> catalog, const char* message);
