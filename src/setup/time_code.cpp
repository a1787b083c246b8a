#include "setup/time_code.h"

#include <cwchar>

#include "platform/console_output.h"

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
  int read = 0;
  switch (colons) {
    case 0: read = std::swscanf(text, L"%lf", &secs); break;
    case 1: read = std::swscanf(text, L"%d:%lf", &minutes, &secs); break;
    default: read = std::swscanf(text, L"%d:%d:%lf", &hours, &minutes, &secs); break;
  }
  if (read < kForms[colons].fields) {
    writeStderrWide(kForms[colons].message);
    return false;
  }
  *seconds = static_cast<double>(minutes) * 60.0 + static_cast<double>(hours) * 3600.0 + secs;
  return true;
}
