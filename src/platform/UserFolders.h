#pragma once
// The per-user folders of the XDG base directories, each with our own
// "tarnwick" folder inside: preferences in the config one, the automatic log
// in the data one. Not created here.
#include <string>

namespace tw {

// $XDG_CONFIG_HOME/tarnwick; ~/.config/tarnwick when that is unset, empty or
// not an absolute path.
std::string userConfigFolder();
// $XDG_DATA_HOME/tarnwick; ~/.local/share/tarnwick likewise.
std::string userDataFolder();
// $XDG_STATE_HOME/tarnwick; ~/.local/state/tarnwick likewise.
std::string userStateFolder();

}  // namespace tw
