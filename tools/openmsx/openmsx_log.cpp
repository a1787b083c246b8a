/*
 * Turns the harness's text log into an OpenMsxLog, one record a line. Each line is a letter, a
 * space and numbers; the letter picks the parser and where in the log the record goes. Reading
 * stops at the first line that does not fit, and records already appended stay in the log.
 */
#include "openmsx_log.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

// "f 1200 7 3" arrives here as "1200 7 3": time 1200, value 7, reads 3. A missing number makes the
// count fall short and the line fail.
bool parseWrite(const char* text, LoggedWrite& write) {
  return std::sscanf(text, "%" SCNd64 " %d %" SCNd64, &write.time, &write.value,
                     &write.reads) == 3;
}

// The address is read as hexadecimal with or without a 0x prefix, the T-states as decimal.
bool parseRoutine(const char* text, LoggedRoutine& routine) {
  return std::sscanf(text, "%x %" SCNd64, &routine.address, &routine.tstates) == 2;
}

bool parseField(const char* text, LoggedField& field) {
  return std::sscanf(text, "%" SCNd64 " %" SCNd64 " %" SCNd64 " %d", &field.time, &field.field,
                     &field.cycle, &field.status_2) == 4;
}

bool parseRegister(const char* text, LoggedRegister& value) {
  return std::sscanf(text, "%d %d", &value.number, &value.value) == 2;
}

bool parseEnd(const char* text, OpenMsxLog& log) {
  return std::sscanf(text, "%" SCNd64 " %" SCNd64, &log.end_time, &log.end_reads) == 2;
}

bool parseLine(const char* line, OpenMsxLog& log) {
  // Testing for the empty line first keeps line[1] within the string; a blank line is thus an
  // error.
  if (line[0] == '\0' || line[1] != ' ') return false;
  const char* rest = line + 2;
  LoggedWrite write;
  LoggedRoutine routine;
  LoggedField field;
  LoggedRegister value;
  switch (line[0]) {
    case 's':
      if (!parseWrite(rest, write)) return false;
      log.samples.push_back(write);
      return true;
    case 'f':
      if (!parseWrite(rest, write)) return false;
      log.flips.push_back(write);
      return true;
    case 'r':
      if (!parseRoutine(rest, routine)) return false;
      log.routines.push_back(routine);
      return true;
    case 'v':
      if (!parseField(rest, field)) return false;
      log.fields.push_back(field);
      return true;
    case 'g':
      if (!parseRegister(rest, value)) return false;
      log.registers.push_back(value);
      return true;
    case 'e':
      log.ended = true;
      return parseEnd(rest, log);
    case 't':
      log.timed_out = true;
      return parseEnd(rest, log);
    default:
      return false;
  }
}

}  // namespace

bool readOpenMsxLog(const std::string& path, OpenMsxLog& log, std::string& error) {
  std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "r"));
  if (!file) {
    error = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  char line[256];
  int64_t number = 0;
  while (std::fgets(line, sizeof line, file.get())) {
    ++number;
    // Without a newline, as on an unterminated last line, this only rewrites the existing
    // terminator.
    line[std::strcspn(line, "\n")] = '\0';
    if (!parseLine(line, log)) {
      error = path + ":" + std::to_string(number) + ": not a line of the harness: " + line;
      return false;
    }
  }
  // fgets returns null both at the end of the file and on a read error; only ferror tells them
  // apart.
  if (std::ferror(file.get())) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}
