#pragma once
// The start block hands the program path and its one argument to the program start as NUL-separated
// texts: "path\0argument\0\0", or "path\0\0" when there is no argument.
#include <string>

// Program path, one blank and argument are joined into one short string first, so the argument is the
// part that loses its end when the three are longer than 255 bytes; an argument cut away entirely, or an
// empty one, gives the block without an argument.
std::string BuildStartBlock(const std::string& programPath, const std::string& argument);
