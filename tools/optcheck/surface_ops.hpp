#pragma once
// optcheck's surface script: one operation per line on one IvSurface, each lookup's answer
// printed as a line.

#include <istream>
#include <ostream>

namespace optcheck {

// Runs every line of `in`; 0, or 1 after printing "error: …" for a line it cannot read.
int run_surface(std::istream& in, std::ostream& out);

}  // namespace optcheck
