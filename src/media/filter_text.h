// A chain of libavfilter's filters given as text ("scale=320:-1,hflip"), put into a graph
// between two filters that stand outside the text: the text's open input is fed by the one,
// its open output feeds the other.
#pragma once

#include <string>

struct AVFilterContext;
struct AVFilterGraph;

/// Parses the text into the graph between before and after. An FFmpeg error code (< 0) when
/// the text is not a chain of filters that the library has, or their options are wrong.
int parseFilterText(AVFilterGraph* graph, const std::string& text, AVFilterContext* before,
                    AVFilterContext* after);
