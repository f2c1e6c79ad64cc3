#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellvar::platform {

// Why Windows would not make a file by the name `name` (UTF-8, one name, no
// folder), or nothing when it would. Windows refuses the characters
// < > : " / \ | ? * and the control characters; takes a name with ':' as a
// stream of another file; drops a dot or a blank at the end; and opens a
// device for CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to COM9 and LPT1 to
// LPT9 (with ¹ ² ³ too), in any letter case, with any extension, with blanks
// before the extension. The reason reads after "The file name ...".
// Portable, so that it is tested everywhere.
std::optional<std::string> windows_file_name_problem(std::string_view name);

// The same check where the program runs: Windows' rules on Windows, none on
// POSIX (where only '/' and the zero byte are refused, and the caller
// refuses '/' already).
inline std::optional<std::string> file_name_problem(std::string_view name) {
#ifdef _WIN32
    return windows_file_name_problem(name);
#else
    (void)name;
    return std::nullopt;
#endif
}

}  // namespace quellvar::platform
