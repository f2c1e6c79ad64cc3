#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace quellvar::platform {

// Every path goes to the system as std::filesystem::path: UTF-16 on Windows,
// bytes on POSIX. Failures throw std::system_error with the system's code
// (generic on POSIX, the Win32 error on Windows) unless said otherwise.

// The whole of a regular file of at most `max_bytes`, or nothing when it is
// missing, cannot be read, is not a regular file or is larger. A FIFO or a
// device in its place is never waited on.
std::optional<std::string> read_regular_file(const std::filesystem::path& path,
                                             std::size_t max_bytes);

// Replaces `target` with `bytes`: written to a new file beside it, flushed to
// the disk and moved over it, and the move itself made to last (POSIX: the
// folder synced; Windows: MoveFileExW with write-through). A failure half
// way leaves an earlier file as it was and no new file behind. The new file
// has the permissions the umask gives one or, when `owner_only`, is readable
// by its owner alone (POSIX: 0600; Windows: who may open it comes from the
// folder), whatever the earlier file's were.
void replace_file_atomically(const std::filesystem::path& target, const std::string& bytes,
                             bool owner_only = false);

// Moves the finished file `from` over `to` in the same way: flushed first; a
// `to` that is there keeps its permissions when `keep_permissions` (a
// workbook the user made read-only stays read-only).
void move_into_place(const std::filesystem::path& from, const std::filesystem::path& to,
                     bool keep_permissions);

// Renames `from` to `to`, failing (std::filesystem::filesystem_error) when
// `to` is there, however both are named: nothing is ever overwritten.
void rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// A file this call made, that no one else could open before it (POSIX:
// O_EXCL, never through a link, readable by its owner alone or, unless
// `owner_only`, with the permissions the umask gives a new file; Windows:
// CREATE_NEW, shared with no one while open). Closed by the destructor.
class NewFile {
  public:
    // Throws std::system_error, with EEXIST / ERROR_FILE_EXISTS when the
    // name is taken.
    explicit NewFile(const std::filesystem::path& path, bool owner_only = true);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // Writes `size` bytes at `offset`; flush() puts them on the disk; close()
    // reports what closing reports. Each throws std::system_error.
    void write_at(const void* data, std::size_t size, std::uint64_t offset);
    void flush();
    void close();

  private:
    NativeFile file_ = NO_FILE;
};

// A new file named `prefix` and six random letters in `folder`, made as
// NewFile makes one and closed again; returns its path.
std::filesystem::path create_unique_file(const std::filesystem::path& folder,
                                         const std::string& prefix);

// A new folder named `prefix` and six random letters in `folder`, that only
// this user may enter; returns its path.
std::filesystem::path create_private_folder(const std::filesystem::path& folder,
                                            const std::string& prefix);

// How long a file name is as the file system counts it, and the longest
// one it takes in `folder` (POSIX: bytes, what pathconf says of the folder,
// 255 when it says nothing; Windows: 255 UTF-16 code units).
inline std::size_t file_name_length(const std::filesystem::path& name) {
    return name.native().size();
}
std::size_t longest_file_name(const std::filesystem::path& folder);
#ifdef _WIN32
inline constexpr const char* FILE_NAME_UNITS = "characters";
#else
inline constexpr const char* FILE_NAME_UNITS = "bytes";
#endif

// Whether `path` is a folder itself (not a link to one) that belongs to this
// user (POSIX: its owner; Windows: a folder, not a junction or link).
bool is_own_folder(const std::filesystem::path& path);

// Takes the other users' permissions away from one of this user's folders
// (POSIX: 0700; Windows: nothing to do, a user's profile folders are private).
// False when it cannot.
bool make_folder_private(const std::filesystem::path& path);

// An exclusive lock on a file, held until the object goes. The system drops
// it however its holder ends, so a lock file left behind by a killed program
// blocks nobody.
class FileLock {
  public:
    // Locks `path`, making it when missing (never through a link), without
    // waiting: nothing when another process holds it. When `remove_on_unlock`,
    // the file is removed (while still locked) when the lock goes, and a lock
    // taken on a file that was removed meanwhile is not a lock: it is tried
    // again on the file that has the name now. Throws std::system_error when
    // the file cannot be made or opened.
    static std::optional<FileLock> try_lock(const std::filesystem::path& path,
                                            bool remove_on_unlock);
    // Writes `text` as the file's whole content (who holds it, for a person
    // looking); failures are ignored.
    void describe_holder(const std::string& text) noexcept;

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    ~FileLock();

  private:
    FileLock(std::filesystem::path path, NativeFile file, bool remove_on_unlock)
        : path_(std::move(path)), file_(file), remove_on_unlock_(remove_on_unlock) {}
    std::filesystem::path path_;
    NativeFile file_ = NO_FILE;
    bool remove_on_unlock_ = false;
};

}  // namespace quellvar::platform
