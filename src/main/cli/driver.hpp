// The run driver: parses the command line and works through the inputs.
#pragma once

namespace hueloom {

/// Runs the tool and returns the process exit status: 0 when every input
/// was reported or help/version was shown, 1 on a command-line error. The
/// first failing input ends the process with status 1 from inside.
int run(int argc, char** argv);

}  // namespace hueloom
