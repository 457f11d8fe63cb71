// Starting the codec: no shell, no window, no inherited descriptors.
#pragma once

#include <string>
#include <vector>

namespace pellmar::platform {

// Runs argv[0] (a path, not searched in PATH) with argv as its arguments in
// workingFolder, standard streams on /dev/null, and waits without a time limit
// until it has ended. Returns 0 once the process has ended, or the errno value
// that kept it from starting (a missing program or working folder, a file
// that is not a program). The exit status is not examined.
int RunAndWait(const std::vector<std::string>& argv, const std::string& workingFolder);

}  // namespace pellmar::platform
