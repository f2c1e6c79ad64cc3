#include "settings/small_file.hpp"

#include "platform/files.hpp"
#include "shared/utf8.hpp"

namespace quellvar {

std::optional<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
    auto content = platform::read_regular_file(path, max_bytes);
    if (!content || !utf8::is_valid(*content)) return std::nullopt;
    return content;
}

}  // namespace quellvar
