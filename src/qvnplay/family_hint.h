// The hint for a movie made for the other family of machines: one timed for the MSX2+ without
// an MSX-ENGINE (qvnconv /msx HB-F1XV) breaks the player's timing where an MSX-ENGINE holds
// every VDP access a cycle longer, and a movie timed for the MSX-ENGINE breaks it on the
// machines without one. Only the flips and the block commands' times move: the bytes keep to
// every other rule.
#pragma once

#include "vdp/video_field.h"

#include <string>

#include "qvnplay/machine/contract_breach.h"
#include "qvnplay/machine/movie_image.h"

/// True when the log holds breaches and each of them is one of timing: a page flip in the
/// picture, or a block command's registers, rectangles or end met too early.
bool breachesOnlyInTiming(const BreachLog& log);

/// Plays the movie to its end, or to its first breach, at that VDP wait; true when it breaks
/// no rule of the player.
bool playsWithoutBreach(MovieImage& movie, int vdp_wait, const VideoField& field);

/// The hint's line for a play at played_wait whose breaches were all of timing, naming the
/// other family and the option that plays the movie as they do; empty when the movie breaks
/// the rules on the other family too, or when a breach of another kind shows that the
/// movie's bytes are at fault.
std::string otherFamilyHint(MovieImage& movie, const BreachLog& breaches, int played_wait,
                            const VideoField& field);
