// qvnplay: runs a movie file as the MSX with the player would, checks it against the player
// contract and shows it as an ordinary video.
#include "platform/command_line.h"
#include "qvnplay/play_job.h"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
  return exitStatusOf(runPlayJob(wideCommandLine(argc, argv)));
}
