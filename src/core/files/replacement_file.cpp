#include "files/replacement_file.hpp"

#include <cstdio>
#include <random>
#include <system_error>

namespace quellvar {

std::filesystem::path temporary_file_name(const std::filesystem::path& name, std::uint32_t token) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(token));
    std::filesystem::path temporary = ".";
    temporary += name;
    temporary += suffix;
    return temporary;
}

ReplacementFile::ReplacementFile(const std::filesystem::path& target) : target_(target) {
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        path_ = target.parent_path() /
                temporary_file_name(target.filename(), static_cast<std::uint32_t>(random()));
        try {
            // The file gets the permissions any new file of the user gets.
            file_.emplace(path_, false);
            return;
        } catch (const std::system_error& e) {
            if (e.code() != std::errc::file_exists || attempt == 99) {
                path_.clear();
                throw;
            }
        }
    }
}

ReplacementFile::~ReplacementFile() {
    file_.reset();
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void ReplacementFile::write(std::string_view bytes) {
    file_.value().write_at(bytes.data(), bytes.size(), written_);
    written_ += bytes.size();
}

void ReplacementFile::close() {
    if (!file_) return;
    file_->close();
    file_.reset();
}

void ReplacementFile::replace_target() {
    close();
    platform::move_into_place(path_, target_, true);
    path_.clear();
}

}  // namespace quellvar
