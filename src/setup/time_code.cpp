#include "setup/time_code.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "platform/console_output.h"

// A time code is read the way formatted input reads "%lf", "%d:%lf" or "%d:%d:%lf": every
// field skips white space, a ":" must follow a field at once, reading stops at the first
// character that does not fit, and the number of fields read decides. The numbers are
// decimal only: no hexadecimal, infinities or NaN, which no time code means; an integer
// beyond the int range is held at its limit.

namespace {

struct TimeForm {
  const wchar_t* message;  // printed when fewer than `fields` are read
  int fields;
};

// Indexed by the number of colons; three or more colons have no form at all.
constexpr TimeForm kForms[] = {
    {L"Invalid time format. Use ss.ff\n", 1},
    {L"Invalid time format. Use mm:ss.ff\n", 2},
    {L"Invalid time format. Use hh:mm:ss.ff\n", 3},
};
constexpr const wchar_t* kTooManyColonsMessage = L"Invalid time format.\n";

int countColons(const wchar_t* text) {
  int colons = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) colons += *c == L':';
  return colons;
}

bool isSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

const wchar_t* skipSpace(const wchar_t* p) {
  while (isSpace(*p)) ++p;
  return p;
}

const wchar_t* skipDigits(const wchar_t* p) {
  while (isDigit(*p)) ++p;
  return p;
}

// "%d": optional sign and decimal digits. Returns the position after it, or null.
const wchar_t* readInteger(const wchar_t* p, int* value) {
  p = skipSpace(p);
  const bool negative = *p == L'-';
  if (*p == L'-' || *p == L'+') ++p;
  if (!isDigit(*p)) return nullptr;
  long long magnitude = 0;
  for (; isDigit(*p); ++p) {
    if (magnitude <= INT_MAX) magnitude = magnitude * 10 + (*p - L'0');
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  *value = signed_value > INT_MAX ? INT_MAX : signed_value < INT_MIN ? INT_MIN
                                                                     : static_cast<int>(signed_value);
  return p;
}

// "%lf": optional sign, digits with an optional fraction, an optional exponent. Returns the
// position after it, or null when no digit came.
const wchar_t* readSeconds(const wchar_t* p, double* value) {
  p = skipSpace(p);
  const wchar_t* start = p;
  if (*p == L'-' || *p == L'+') ++p;
  const wchar_t* integer_end = skipDigits(p);
  const wchar_t* end = integer_end;
  if (*end == L'.') end = skipDigits(end + 1);
  if (end - p == (*integer_end == L'.' ? 1 : 0)) return nullptr;  // no digit at all
  if (*end == L'e' || *end == L'E') {
    const wchar_t* exponent = end + 1;
    if (*exponent == L'-' || *exponent == L'+') ++exponent;
    if (isDigit(*exponent)) end = skipDigits(exponent);
  }
  // The characters are plain ASCII now, which strtod reads in the "C" locale.
  const std::string number(start, end);
  *value = std::strtod(number.c_str(), nullptr);
  return end;
}

// Reads up to `form_fields` fields of "%d:%d:%lf" (the last one always the seconds) and
// returns how many were read.
int readTimeFields(const wchar_t* text, int form_fields, int* hours, int* minutes, double* secs) {
  int* integers[] = {hours, minutes};
  int* const* integer = form_fields == 3 ? integers : integers + 1;
  const wchar_t* p = text;
  int read = 0;
  for (int field = 0; field < form_fields - 1; ++field) {
    p = readInteger(p, integer[field]);
    if (p == nullptr) return read;
    ++read;
    if (*p != L':') return read;
    ++p;
  }
  return readSeconds(p, secs) == nullptr ? read : read + 1;
}

}  // namespace

bool parseTimeCode(const wchar_t* text, double* seconds) {
  const int colons = countColons(text);
  if (colons > 2) {
    writeStderrWide(kTooManyColonsMessage);
    return false;
  }
  int hours = 0;
  int minutes = 0;
  double secs = 0.0;
  const TimeForm& form = kForms[colons];
  if (readTimeFields(text, form.fields, &hours, &minutes, &secs) < form.fields) {
    writeStderrWide(form.message);
    return false;
  }
  *seconds = static_cast<double>(minutes) * 60.0 + static_cast<double>(hours) * 3600.0 + secs;
  return true;
}

std::wstring timeCodeText(double seconds) {
  constexpr int64_t kHundredthsPerSecond = 100;
  // A container may tell any length; past some 30 years the count would not fit.
  constexpr double kLongestSeconds = 1e9;
  const double kept = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, kLongestSeconds);
  const auto hundredths = static_cast<int64_t>(std::floor(kept * kHundredthsPerSecond));
  const int64_t whole_seconds = hundredths / kHundredthsPerSecond;
  wchar_t text[64];
  std::swprintf(text, sizeof text / sizeof text[0], L"%02lld:%02lld:%02lld.%02lld",
                static_cast<long long>(whole_seconds / 3600),
                static_cast<long long>(whole_seconds / 60 % 60),
                static_cast<long long>(whole_seconds % 60),
                static_cast<long long>(hundredths % kHundredthsPerSecond));
  return text;
}
