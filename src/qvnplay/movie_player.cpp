#include "qvnplay/movie_player.h"
