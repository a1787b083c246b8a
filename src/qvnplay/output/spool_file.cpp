/*
 * Collects bytes in a temporary file and later replays them; a failed append is only remembered,
 * and copySpool reports it.
 */
#include "qvnplay/output/spool_file.h"

bool openSpool(SpoolFile& spool) {
  spool.file.reset(std::tmpfile());
  spool.bytes = 0;
  spool.failed = !spool.file;
  return !spool.failed;
}

void appendSpool(SpoolFile& spool, const void* data, size_t size) {
  if (spool.failed || size == 0) return;
  if (std::fwrite(data, 1, size, spool.file.get()) != size) spool.failed = true;
  // Counts the full size even after a short write; copySpool rejects a failed spool before using
  // the count.
  spool.bytes += static_cast<int64_t>(size);
}

bool copySpool(SpoolFile& spool, FILE* out) {
  if (spool.failed || std::fflush(spool.file.get()) != 0) return false;
  std::rewind(spool.file.get());
  char chunk[65536];
  int64_t left = spool.bytes;
  while (left > 0) {
    // A spool of 70000 bytes goes out as 65536, then 4464.
    const size_t wanted = left < static_cast<int64_t>(sizeof chunk) ? static_cast<size_t>(left)
                                                                    : sizeof chunk;
    if (std::fread(chunk, 1, wanted, spool.file.get()) != wanted ||
        std::fwrite(chunk, 1, wanted, out) != wanted)
      return false;
    left -= static_cast<int64_t>(wanted);
  }
  // Further writes go on at the end.
  return std::fseek(spool.file.get(), 0, SEEK_END) == 0;
}
