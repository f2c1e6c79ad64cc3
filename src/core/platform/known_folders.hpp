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

// Where a file goes that the program could not save where the user asked:
// the Documents folder on Windows, where Windows users look for their files;
// the home folder on POSIX. Nothing when the system names none.
std::optional<std::filesystem::path> recovered_files_folder();

// This program's own executable file.
std::filesystem::path program_file();

}  // namespace quellvar::platform
