#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/files.hpp"

namespace quellvar {

// The name of the file that a file named `name` is written to before it
// takes that name: ".NAME.XXXXXXXX.tmp" beside it, `token` in the eight hex
// digits.
std::filesystem::path temporary_file_name(const std::filesystem::path& name, std::uint32_t token);

// A new file beside `target` that takes the target's place only once it is
// finished, so that a save that fails half way leaves the earlier file as it
// was and never half a file: the workbook and the CSV beside it are saved
// this way. The file is removed again unless it took the target's place.
class ReplacementFile {
  public:
    // Makes the new, empty file (any new file's permissions) and keeps it
    // open for write(). Throws std::system_error.
    explicit ReplacementFile(const std::filesystem::path& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Appends `bytes`. Throws std::system_error.
    void write(std::string_view bytes);
    // Closes the file, for a writer that opens it by its name (libxlsxwriter).
    // Throws std::system_error.
    void close();
    // Closes the file if it is open, flushes it to the disk and puts it in the
    // target's place. A target that is there keeps its permissions: a file
    // the user made read-only stays read-only. Throws std::system_error.
    void replace_target();

  private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    std::optional<platform::NewFile> file_;
    std::uint64_t written_ = 0;
};

}  // namespace quellvar
