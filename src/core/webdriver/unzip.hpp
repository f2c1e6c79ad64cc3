#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace quellvar::webdriver {

// Unpacks the zip archive at `archive_path` into the folder `target`, which
// must exist. Only plain files and folders are accepted, each inside
// `target`: an absolute or climbing entry name, a link or a device throws
// ProvisionError, as do a damaged archive and more than `max_unpacked` bytes
// of contents. Files are created afresh (never through an existing link) and
// readable by the user alone. `source` names the archive's origin in
// messages. What was unpacked before an error stays for the caller to
// remove.
void unpack_zip(const std::filesystem::path& archive_path, const std::filesystem::path& target,
                const std::string& source, std::size_t max_unpacked = std::size_t{512} << 20);

}  // namespace quellvar::webdriver
