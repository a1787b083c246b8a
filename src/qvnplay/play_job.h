// The player's run: reads the command line, plays the movie, writes what was asked for and
// sets the exit status.
#pragma once

#include <string>
#include <vector>

/// Exit statuses: no breach, a breach of the player contract, and every reported failure.
constexpr int kPlayedClean = 0;
constexpr int kPlayedWithBreach = 1;
constexpr int kPlayFailed = -1;

/// Runs the player with the wide command line (argument 0 is the program's name).
int runPlayJob(const std::vector<std::wstring>& arguments);
