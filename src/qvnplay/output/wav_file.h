// The sound that the PCM port played, as a WAV file.
#pragma once

#include <cstdint>
#include <string>

#include "qvnplay/output/spool_file.h"

/// Writes the samples that the spool holds (unsigned 8-bit, 0x80 silence) as a mono WAV file
/// of 8-bit PCM at rate_hz. Returns false with a message in error when the file cannot be
/// written.
bool writeWavFile(const std::string& path, SpoolFile& samples, int rate_hz, std::string& error);
