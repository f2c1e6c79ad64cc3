/*
 * Wraps POSIX calls for reading, saving, renaming and locking files. A save writes a temporary
 * file in the target's own folder, syncs it, renames it over the target and then syncs the folder,
 * so a reader finds the old content or the new, not a mixture. A lock is an flock on an open
 * descriptor and lasts as long as the object that owns the descriptor. Failures are either thrown
 * with the errno of the failed call or returned as an empty result or false.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace quellvar::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::string random_letters() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    // sizeof counts the terminating NUL too: 62 characters make 63 bytes, so the last index to
    // pick is 61.
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string result;
    for (int i = 0; i < 6; ++i) result += letters[pick(random)];
    return result;
}

// Creates a new file named `prefix` and six random letters for writing;
// returns its descriptor (or -1 with errno) and fills `name`.
int create_unique(const fs::path& folder, const std::string& prefix, mode_t mode, fs::path& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder / (prefix + random_letters());
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        // O_EXCL makes open() fail with EEXIST when the name is taken, and that error alone is
        // worth another name. Others, such as a missing folder, would come back on each attempt.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// A bare "notes.txt" has an empty parent path, which open() would refuse; "." names the same
// folder.
fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Makes a rename in the folder of `path` last through a power loss. The file
// is in place already, so a folder that cannot be synced changes nothing else.
void sync_folder_of(const fs::path& path) {
    const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Whether `fd` is the file that `path` names now.
bool is_file_at(int fd, const fs::path& path) {
    struct stat open_file {
    }, named{};
    // Device and inode together identify a file. lstat() looks at the name itself, so a symbolic
    // link put there does not count as the file it points to, and a name that is gone gives false.
    return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The check is made on the open descriptor, so it holds for the very file that is read below,
    // even if the path is given to another one meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
        // Checked after each append, before the next read: with a limit of 10, a file that has
        // grown to 12 bytes is refused, while one of exactly 10 passes.
        if (content.size() > max_bytes) {
            failed = true;  // it grew while being read
            break;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (failed) return std::nullopt;
    return content;
}

// For "settings.json" the temporary file is "settings.json." plus six random characters. It sits
// in the same folder because rename() cannot cross file systems. On a failure before the rename
// the target is untouched and the temporary file is unlinked.
void replace_file_atomically(const fs::path& target, const std::string& bytes, bool owner_only) {
    const std::string what = "Could not save " + target.string();
    fs::path temp;
    // A new file gets the permissions the process's umask gives one, or
    // fewer; the earlier file's go with it.
    const int fd = create_unique(folder_of(target), target.filename().string() + ".",
                                 owner_only ? 0600 : 0666, temp);
    if (fd < 0) throw_errno(errno, what);
    // The error comes in as an argument, so it is read from errno before close() and unlink() can
    // overwrite it.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw_errno(error, what);
    };
    size_t written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    // The content must reach the disk before the rename does; otherwise a power loss could leave
    // the target's name on an empty or partial file.
    if (::fsync(fd) != 0) fail(errno);
    // Does not go through fail(), which would close the descriptor a second time.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_errno(error, what);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_errno(error, what);
    }
    sync_folder_of(target);
}

// Expects `from` to be complete and on the same file system as `to`. It is synced before the
// rename for the same reason as in replace_file_atomically(). When a step up to the rename fails,
// `from` stays where it was and the caller has to deal with it.
void move_into_place(const fs::path& from, const fs::path& to, bool keep_permissions) {
    const std::string what = "Could not save " + to.string();
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw_errno(error, what);
    }
    struct stat existing {};
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644. When there is no regular file at `to` yet, `from` keeps the mode it has.
    if (keep_permissions && ::stat(to.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(fd);
        throw_errno(error, what);
    }
    if (::close(fd) != 0) throw_errno(errno, what);
    if (::rename(from.c_str(), to.c_str()) != 0) throw_errno(errno, what);
    sync_folder_of(to);
}

void rename_no_replace(const fs::path& from, const fs::path& to) {
    // The kernel checks and renames in one step, so a file that appears at `to` at the last moment
    // makes this fail with EEXIST instead of being overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        throw fs::filesystem_error("cannot rename", from, to,
                                   std::error_code(errno, std::generic_category()));
    }
}

NewFile::NewFile(const fs::path& path, bool owner_only) {
    // O_EXCL refuses a path that exists already, so an earlier file is not truncated or written
    // into.
    file_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   owner_only ? 0600 : 0666);
    if (file_ < 0) throw_errno(errno, path.string());
}

NewFile::~NewFile() {
    if (file_ >= 0) ::close(file_);
}

void NewFile::write_at(const void* data, std::size_t size, std::uint64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(file_, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and would keep the loop running forever, so it is
        // reported as EIO.
        if (n <= 0) throw_errno(n < 0 ? errno : EIO, "write");
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
}

void NewFile::flush() {
    if (::fsync(file_) != 0) throw_errno(errno, "fsync");
}

void NewFile::close() {
    const int fd = file_;
    // Cleared before closing, so that the destructor does not close the descriptor again when this
    // throws, and a second close() does nothing.
    file_ = NO_FILE;
    if (fd >= 0 && ::close(fd) != 0) throw_errno(errno, "close");
}

// The empty file stays behind on purpose: it holds the name until the caller fills or replaces it.
fs::path create_unique_file(const fs::path& folder, const std::string& prefix) {
    fs::path name;
    const int fd = create_unique(folder, prefix, 0600, name);
    if (fd < 0) throw_errno(errno, (folder / prefix).string());
    ::close(fd);
    return name;
}

fs::path create_private_folder(const fs::path& folder, const std::string& prefix) {
    std::string pattern = (folder / (prefix + "XXXXXX")).string();
    // mkdtemp() writes the chosen name over the six X's, so `pattern` is the new folder's path
    // afterwards. The folder is created with mode 0700.
    if (!::mkdtemp(pattern.data())) throw_errno(errno, pattern);
    return pattern;
}

std::size_t longest_file_name(const fs::path& folder) {
    // NAME_MAX of Linux's own file systems; pathconf tells otherwise for a
    // network share or a FAT stick that allows less.
    constexpr std::size_t USUAL = 255;
    // pathconf() gives -1 both on an error and when there is no fixed limit; either way the usual
    // length is taken.
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : USUAL;
}

bool is_own_folder(const fs::path& path) {
    struct stat info {};
    // With lstat() a symbolic link to a folder is not a folder, so a link gives false even when
    // its target belongs to this user.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool make_folder_private(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    // 0077 covers the rights of group and others. A folder with 0700 has none and is left alone;
    // 0755 leaves 0055 and is changed to 0700.
    return (info.st_mode & 0077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

// An flock belongs to the open file, not to the process, so a second try on the same path is
// refused even within this program. Nothing waits here: a lock held elsewhere gives an empty
// result, and a file that cannot be opened throws.
std::optional<FileLock> FileLock::try_lock(const fs::path& path, bool remove_on_unlock) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw_errno(errno, path.string());
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return std::nullopt;
        }
        // A holder removes the file while it still holds the lock; whoever
        // locked it meanwhile finds it gone from its name and tries the new
        // one.
        if (!remove_on_unlock || is_file_at(fd, path)) return FileLock(path, fd, remove_on_unlock);
        ::close(fd);
    }
    return std::nullopt;
}

void FileLock::describe_holder(const std::string& text) noexcept {
    // Emptied first, or a shorter text would leave the tail of a longer earlier one. The lock does
    // not depend on the text, so failures are ignored.
    if (file_ < 0 || ::ftruncate(file_, 0) != 0) return;
    [[maybe_unused]] auto written = ::pwrite(file_, text.data(), text.size(), 0);
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)),
      file_(other.file_),
      remove_on_unlock_(other.remove_on_unlock_) {
    // The moved-from lock must not remove the file or close the descriptor, which now belong to
    // the new object.
    other.file_ = NO_FILE;
}

FileLock::~FileLock() {
    if (file_ < 0) return;
    // Removed while still locked; closing releases the lock. In the opposite order another process
    // could take the lock in between and then lose its file.
    if (remove_on_unlock_) {
        std::error_code ec;
        fs::remove(path_, ec);
    }
    ::close(file_);
}

}  // namespace quellvar::platform
