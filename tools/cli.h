// The command line: subcommands, their options and help, dispatched to the commands.
#pragma once

#include <ostream>

namespace qern::tool {

// Parses the arguments, runs the command and returns the exit code: 0 done, 1 damaged data, 2 bad usage.
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace qern::tool
