// Runs a program of the project as a child process and collects what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramResult {
  std::string out;   // standard output, as bytes
  std::string err;   // standard error, as bytes
  int status = -1;   // exit status 0..255, or -1 when the program did not exit normally
  int signal = 0;    // the signal that ended the program, 0 when it exited
  bool timed_out = false;  // killed because it ran longer than it was given
};

/// Runs program with the arguments (argument 0 is set to program), in working_dir when it
/// is not empty, with the environment of the test plus extra_env ("NAME=value"), which
/// replaces variables of the same name. The locale variables (LC_ALL, LC_MESSAGES, LANG,
/// LANGUAGE) are not passed on: the programs print the texts of no locale unless extra_env
/// names one.
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir = "",
                         const std::vector<std::string>& extra_env = {});

/// The same, but a program still running after timeout_seconds is killed (timed_out set).
ProgramResult runProgramWithin(double timeout_seconds, const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& working_dir = "",
                               const std::vector<std::string>& extra_env = {});

/// A program's run on a pseudo-terminal (its standard output and error both the terminal):
/// what the terminal showed, and how the program ended.
struct TerminalRun {
  std::string shown;
  int status = -1;  // as waitpid gives it
};

/// Runs program with the arguments on a pseudo-terminal, in working_dir when it is not
/// empty, until it ends or, when until is not empty, until the terminal shows until; then
/// the program is stopped.
TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& until = "", const std::string& working_dir = "");

/// A converter's run on an input, and the movie file that it left (empty when none).
struct MovieConversion {
  ProgramResult result;
  std::vector<uint8_t> movie;
};

/// Runs the converter program on input with the options, writing to movie (removed first).
MovieConversion convertToMovie(const char* program, const std::string& input,
                               const std::vector<std::string>& options, const std::string& movie);

/// The converter and the player built beside the tests.
inline const char* kQvnconvPath = QVNCONV_PATH;
/// The converter built with the plain frame pipeline: one decoder thread, nothing ahead.
inline const char* kQvnconvPlainPath = QVNCONV_PLAIN_PATH;
inline const char* kQvnplayPath = QVNPLAY_PATH;
