// qvnplay: runs a movie file as the MSX with the player would, checks it against the player
// contract and shows it as an ordinary video.
#include "platform/command_line.h"
#include "qvnplay/play_job.h"

int main(int argc, char** argv) { return runPlayJob(wideCommandLine(argc, argv)); }
