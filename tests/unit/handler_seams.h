#pragma once

#include <string>
#include <vector>

namespace afk {

// Names of the handlers called so far, oldest first.
std::vector<std::string>& CalledHandlers();

}  // namespace afk
