#include "platform/file_names.hpp"

#include <array>

namespace quellvar::platform {

namespace {

constexpr std::string_view REFUSED_CHARACTERS = "<>:\"/\\|?*";

// Letters compared without regard to case, ASCII only: the device names are.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_device_name(std::string_view base) {
    static constexpr std::array<std::string_view, 6> NAMES = {"con", "prn",    "aux",
                                                              "nul", "conin$", "conout$"};
    for (std::string_view device : NAMES) {
        if (same_name(base, device)) return true;
    }
    // COM1 to COM9 and LPT1 to LPT9, and the superscript digits ¹ ² ³ that
    // Windows takes for 1, 2 and 3. (COM0 and LPT0 are ordinary names.)
    if (base.size() < 4 ||
        !(same_name(base.substr(0, 3), "com") || same_name(base.substr(0, 3), "lpt"))) {
        return false;
    }
    const std::string_view digit = base.substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::optional<std::string> windows_file_name_problem(std::string_view name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return std::string("must not contain control characters");
        if (REFUSED_CHARACTERS.find(static_cast<char>(c)) != std::string_view::npos) {
            return "must not contain any of < > : \" / \\ | ? * (it has " +
                   std::string(1, static_cast<char>(c)) + ")";
        }
    }
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
        return std::string("must not end with a dot or a blank, which Windows drops");
    }
    // "nul.xlsx" and "NUL .tar.gz" name the device as "NUL" does.
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (is_device_name(base)) {
        return "must not be " + std::string(base) + ", which Windows keeps for a device";
    }
    return std::nullopt;
}

}  // namespace quellvar::platform
