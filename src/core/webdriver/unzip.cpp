/*
 * Unpacks a zip archive into a folder with libarchive, reading it entry by entry from front to
 * back. Each entry's name and kind are checked before anything is created for it, and the amount
 * of data is checked before each write. The first problem ends the work with a ProvisionError;
 * files already unpacked stay in the target folder, so the caller has to deal with them.
 */
#include "webdriver/unzip.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/files.hpp"
#include "platform/path_text.hpp"
#include "webdriver/error.hpp"

namespace quellvar::webdriver {

namespace fs = std::filesystem;

namespace {

// An entry name that stays inside the folder it is unpacked into.
bool is_contained(const std::string& name) {
    // Backslashes and colons separate folders or name drives on Windows; they are refused on every
    // platform, so that an archive is judged alike everywhere.
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos) {
        return false;
    }
    std::stringstream parts(name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        // Only a whole part counts: "a/../b" is refused, while "a..b" passes.
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

void unpack_zip(const fs::path& archive_path, const fs::path& target, const std::string& source,
                std::size_t max_unpacked) {
    // Frees the reader on every way out, including the throws below; a merely borrows it.
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(),
                                                                  archive_read_free);
    archive* a = reader.get();
    archive_read_support_format_zip(a);
    // Returns the exception for the caller to throw. It reads libarchive's latest error text,
    // which may be null, so it should be called before the reader is used again.
    auto damaged = [&](const std::string& what) {
        const char* detail = archive_error_string(a);
        return ProvisionError("the ChromeDriver archive from " + source + " is damaged (" + what +
                              (detail ? ": " + std::string(detail) : std::string()) + ")");
    };
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(a, archive_path.c_str(), 65536);
#else
    const int opened = archive_read_open_filename(a, archive_path.c_str(), 65536);
#endif
    if (opened != ARCHIVE_OK) {
        throw damaged("cannot open");
    }
    size_t unpacked = 0;
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        const char* raw_name = archive_entry_pathname(entry);
        // An entry without a readable name gets an empty one, which is_contained() refuses.
        const std::string name = raw_name ? raw_name : "";
        if (!is_contained(name)) {
            throw ProvisionError("the ChromeDriver archive from " + source +
                                 " holds an entry outside its folder: " + name);
        }
        // A later entry could be written through a link to a place outside the target, whatever
        // its own name says.
        if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
            throw ProvisionError("the ChromeDriver archive from " + source +
                                 " holds a link: " + name);
        }
        // Joining a rooted path would replace the target instead of extending it, hence
        // relative_path().
        const fs::path path = target / platform::path_from_text(name).relative_path();
        const auto type = archive_entry_filetype(entry);
        // A folder where the archive put a file before, or the other way
        // round, is a damaged archive like any other.
        auto make_folder = [&](const fs::path& folder) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) throw damaged("entry " + name + ": " + ec.message());
        };
        if (type == AE_IFDIR) {
            make_folder(path);
            continue;
        }
        if (type != AE_IFREG) {
            throw ProvisionError("the ChromeDriver archive from " + source +
                                 " holds an entry that is not a plain file: " + name);
        }
        // Archives need not list a folder before the files in it.
        make_folder(path.parent_path());
        // The optional lets creation fail with a message of its own while the file outlives that
        // try block.
        std::optional<platform::NewFile> file;
        try {
            file.emplace(path);
        } catch (const std::system_error& e) {
            throw ProvisionError("cannot unpack " + name + ": " + e.code().message());
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int data_rc;
        try {
            while ((data_rc = archive_read_data_block(a, &block, &size, &offset)) == ARCHIVE_OK) {
                // Adds up real output over all entries, not sizes the archive declares. With a
                // limit of 100, a block of 60 passes and a following one of 50 throws before it is
                // written.
                unpacked += size;
                if (unpacked > max_unpacked) throw damaged("unpacks to more than expected");
                // Blocks are placed by their offset, as libarchive may skip over gaps.
                file->write_at(block, size, static_cast<std::uint64_t>(offset));
            }
            // On disk before it is moved into the cache, where it is trusted.
            if (data_rc == ARCHIVE_EOF) file->flush();
            file->close();
        } catch (const std::system_error& e) {
            throw ProvisionError("cannot write " + platform::path_text(path) + ": " +
                                 e.code().message());
        }
        // Anything but a clean end of the entry counts as damage, libarchive's warnings included.
        if (data_rc != ARCHIVE_EOF) throw damaged("entry " + name);
    }
    // The loop also ends on a warning or an error, so only the regular end of the archive counts
    // as success.
    if (rc != ARCHIVE_EOF) throw damaged("listing");
}

}  // namespace quellvar::webdriver
