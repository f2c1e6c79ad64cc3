#pragma once

#include <filesystem>
#include <optional>

namespace quellvar::platform {

// The user's folders, or nothing when the system names none.
// POSIX: HOME (else the password database), XDG_CACHE_HOME (else
// ~/.cache), XDG_DOCUMENTS_DIR's usual place ~/Documents when it exists
// (else the home folder).
// Windows: the known folders Profile, LocalAppData and Documents.
std::optional<std::filesystem::path> home_folder();
std::optional<std::filesystem::path> cache_folder();
std::optional<std::filesystem::path> documents_folder();

// This program's own executable file.
std::filesystem::path program_file();

}  // namespace quellvar::platform
