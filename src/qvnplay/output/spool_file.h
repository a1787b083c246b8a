// A nameless temporary file that collects what a run writes as it goes (the sound, the list
// of page flips) until the run's outputs are written at its end, so that what grows with a
// movie's length lies on the disk and not in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

struct SpoolClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

struct SpoolFile {
  std::unique_ptr<FILE, SpoolClose> file;
  int64_t bytes = 0;
  /// Set once a write has failed (a full disk); the spool is then of no use.
  bool failed = false;
};

/// Creates the spool; false when no temporary file can be made.
bool openSpool(SpoolFile& spool);

/// Adds size bytes at its end.
void appendSpool(SpoolFile& spool, const void* data, size_t size);

/// Writes everything the spool holds to out. False when a read or the write fails.
bool copySpool(SpoolFile& spool, FILE* out);
