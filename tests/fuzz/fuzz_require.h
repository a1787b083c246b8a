// What a fuzz target demands of the code beside "no crash": a demand that fails is reported
// as a wrong outcome and ends the run, which tools/fuzz.sh counts apart from crashes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

/// libFuzzer closes standard error for the code under test (-close_fd_mask); the report
/// goes to a copy of it made before, in LLVMFuzzerInitialize.
inline int g_fuzz_report_fd = 2;

inline void keepFuzzReportChannel() {
  const int fd = dup(2);
  if (fd >= 0) g_fuzz_report_fd = fd;
}

inline void requireOutcome(bool holds, const char* demand, const char* file, int line) {
  if (holds) return;
  dprintf(g_fuzz_report_fd, "wrong outcome: %s (%s:%d)\n", demand, file, line);
  std::abort();
}

#define FUZZ_REQUIRE(demand) requireOutcome((demand), #demand, __FILE__, __LINE__)
