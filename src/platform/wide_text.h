// Conversions between the program's wide text and the byte encodings of the outside world.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Decodes UTF-8 into wide text, whatever the process locale. A byte that is not part of a
/// valid sequence becomes U+DC80 + byte, so that any file name survives the round trip.
std::wstring utf8ToWide(std::string_view bytes);

/// Encodes wide text as UTF-8; U+DC80 to U+DCFF become the raw bytes they stand for.
std::string wideToUtf8(std::wstring_view text);

/// The number of wide units (1 or 2) of the character that starts at text[0], which is not
/// the terminator: 2 for a UTF-16 surrogate pair on Windows, where wchar_t has 16 bits.
size_t wideCharacterUnits(const wchar_t* text);

/// Converts wide text to code page 932 (Shift_JIS with the Microsoft extensions). A character
/// that code page 932 cannot hold becomes '?'.
std::string wideToCp932(std::wstring_view text);

/// What cp932ToWide gives for bytes that are no character of code page 932.
constexpr wchar_t kReplacementCharacter = 0xFFFD;

/// Decodes code page 932 bytes into wide text; a byte that starts no character of code page
/// 932 (or a lead byte whose second byte is missing or wrong) becomes one U+FFFD.
std::wstring cp932ToWide(std::string_view bytes);
