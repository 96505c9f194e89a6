#pragma once

#include <ostream>

// The "formats" command: one line per output format of the catalogue, "CODE<TAB>NAME", in the
// catalogue's order. Returns 0.
int RunFormatsCommand(std::ostream& out);
