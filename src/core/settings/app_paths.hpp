#pragma once

#include <filesystem>

namespace quellvar {

// The folder that holds the running executable (resolved, absolute);
// std::system_error when the system cannot say.
std::filesystem::path program_dir();

// The program's `assets` folder, found from where the executable lies and
// never from the working directory: `assets` beside the executable (the
// build tree), else `<prefix>/share/quellvar/assets` for an executable in
// `<prefix>/bin` (the installed layout). When neither exists, the folder beside the executable.
std::filesystem::path assets_dir();

// assets_dir() for an executable in `program_folder`.
std::filesystem::path find_assets_dir(const std::filesystem::path& program_folder);

}  // namespace quellvar
