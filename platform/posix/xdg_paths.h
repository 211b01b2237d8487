#pragma once
// The per-user base folders of the XDG base directory convention.
#include <string>

namespace platform::posix {

// $<variable> when it holds an absolute path, else $HOME/<fallback>; no
// trailing '/'. XdgFolder("XDG_CONFIG_HOME", ".config").
std::string XdgFolder(const char* variable, const char* fallback);

}  // namespace platform::posix
