#pragma once
#include <string>

namespace tw {

// The program's resource folder (vendor table, sounds, icons): share/tarnwick
// beside the binary's bin/ folder, in a build tree and an installation alike.
// TARNWICK_RESOURCES in the environment overrides it.
std::string resourceDir();

}  // namespace tw
