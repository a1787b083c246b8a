// Runs a movie file as the MSX with the player would.
#pragma once
