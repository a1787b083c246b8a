/*
 * Starts programs as child processes, either with their output going to temporary files or on a
 * pseudo-terminal, and returns what they printed and how they ended. runProgram and convertToMovie
 * both end up in runProgramWithin, which builds the arguments and environment, spawns, waits and
 * only then reads the files. runOnTerminal forks by itself and reads while the program runs.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/fixture_video.h"

extern char** environ;

namespace {

std::string readWhole(FILE* file) {
  std::string text;
  // The child wrote through a copy of this descriptor, which shares its file position, so reading
  // must go back to the start.
  std::rewind(file);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  // Closing also deletes the temporary file, so it can be read only once.
  std::fclose(file);
  return text;
}

/// Waits for the child; after timeout_seconds (when positive) kills it.
int waitForChild(pid_t pid, double timeout_seconds, bool& timed_out) {
  int wait_status = 0;
  if (timeout_seconds <= 0) {
    waitpid(pid, &wait_status, 0);
    return wait_status;
  }
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(timeout_seconds);
  // With WNOHANG, waitpid gives 0 as long as the child is running.
  while (waitpid(pid, &wait_status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Collects the killed child, so that no zombie stays and wait_status tells of the signal.
      waitpid(pid, &wait_status, 0);
      timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return wait_status;
}

// The variables that choose the language of the converter's messages: the machine's own
// settings would make its texts differ from one machine to the next.
const char* const kLocaleVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};

bool namesVariable(const std::string& entry, const std::string& name) {
  // The size test keeps the index below in range, and the = stops a name from matching a longer
  // one: LANG matches LANG=C but not LANGUAGE=en.
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

/// An entry of the test's environment that the child does not inherit: a locale variable,
/// or one that extra_env sets itself.
bool replacedInChild(const std::string& entry, const std::vector<std::string>& extra_env) {
  for (const char* name : kLocaleVariables) {
    if (namesVariable(entry, name)) return true;
  }
  for (const std::string& extra : extra_env) {
    if (namesVariable(entry, extra.substr(0, extra.find('=')))) return true;
  }
  return false;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& working_dir,
                         const std::vector<std::string>& extra_env) {
  // A limit of 0 means waiting without end.
  return runProgramWithin(0, program, args, working_dir, extra_env);
}

ProgramResult runProgramWithin(double timeout_seconds, const std::string& program,
                               const std::vector<std::string>& args,
                               const std::string& working_dir,
                               const std::vector<std::string>& extra_env) {
  ProgramResult result;
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return result;

  std::vector<std::string> arg_storage;
  arg_storage.push_back(program);
  arg_storage.insert(arg_storage.end(), args.begin(), args.end());
  // These pointers lead into arg_storage, which must not change until the program is spawned.
  std::vector<char*> argv;
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replacedInChild(*e, extra_env)) env_storage.emplace_back(*e);
  }
  // Added after the filtering, so a locale variable in extra_env does reach the child.
  env_storage.insert(env_storage.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A shell would be simpler, but the arguments must reach the program byte for byte.
  std::string launcher = program;
  std::vector<char*> launch_argv = argv;
  std::string cd_script;
  std::vector<std::string> wrapped;
  if (!working_dir.empty()) {
    // The shell sees working_dir as $0 and the program with its arguments as $@, so nothing in
    // them is parsed as script. exec keeps the process id, so a kill on timeout hits the program
    // itself and not a shell around it.
    wrapped = {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", working_dir};
    wrapped.insert(wrapped.end(), arg_storage.begin(), arg_storage.end());
    launch_argv.clear();
    for (auto& a : wrapped) launch_argv.push_back(a.data());
    launch_argv.push_back(nullptr);
    launcher = "/bin/sh";
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
  posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
  pid_t pid;
  const int spawned = posix_spawn(&pid, launcher.c_str(), &actions, nullptr,
                                  launch_argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fclose(out);
    std::fclose(err);
    return result;
  }
  // Files take any amount of output, so the child cannot block on a full pipe while nobody reads.
  const int wait_status = waitForChild(pid, timeout_seconds, result.timed_out);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
  result.out = readWhole(out);
  result.err = readWhole(err);
  return result;
}

TerminalRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                          const std::string& until, const std::string& working_dir) {
  TerminalRun run;
  // execv wants non-const pointers but does not change the strings.
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  if (child == 0) {
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    execv(program.c_str(), argv.data());
    // Reached only when execv failed. _exit leaves out the exit handlers and buffered output
    // copied from the test process.
    _exit(127);
  }
  // Searches all the text so far, so until is found even when two reads split it.
  while (until.empty() || run.shown.find(until) == std::string::npos) {
    pollfd ready{terminal, POLLIN, 0};
    // The 20 seconds limit one silence, not the whole run: each new output starts them again.
    if (poll(&ready, 1, 20000) <= 0) break;
    char chunk[256];
    // Once the program has ended, reading the terminal's other side fails (EIO).
    const ssize_t got = read(terminal, chunk, sizeof chunk);
    if (got <= 0) break;
    run.shown.append(chunk, static_cast<size_t>(got));
  }
  // A program that has already ended keeps its process id until the waitpid below, so the signal
  // cannot reach another process.
  if (!until.empty()) kill(child, SIGTERM);
  waitpid(child, &run.status, 0);
  close(terminal);
  return run;
}

MovieConversion convertToMovie(const char* program, const std::string& input,
                               const std::vector<std::string>& options, const std::string& movie) {
  // Otherwise a movie left by an earlier run could pass for the result of a failed one.
  std::filesystem::remove(movie);
  std::vector<std::string> args = {input, "/out", movie};
  args.insert(args.end(), options.begin(), options.end());
  MovieConversion conversion;
  conversion.result = runProgram(program, args);
  conversion.movie = readFileBytes(movie);
  return conversion;
}
