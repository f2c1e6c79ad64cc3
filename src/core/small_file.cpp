#include "small_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#include "utf8.hpp"

namespace quellvar {
namespace {

[[noreturn]] void throw_write_error(int error, const std::string& path) {
    throw std::system_error(error, std::generic_category(), "Could not save " + path);
}

// Creates a new file beside `target` for writing, with the permissions the
// process's umask gives a new file; returns its descriptor and fills `name`.
int create_temporary_beside(const std::string& target, std::string& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".";
        for (int i = 0; i < 6; ++i) name += letters[pick(random)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Makes a rename in the folder of `path` last through a power loss. The file
// is in place already, so a folder that cannot be synced changes nothing else.
void sync_folder_of(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer forever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    bool failed = false;
    for (;;) {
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
    if (failed || !utf8::is_valid(content)) return std::nullopt;
    return content;
}

void replace_file_atomically(const std::string& target, const std::string& text) {
    std::string temp;
    int fd = create_temporary_beside(target, temp);
    if (fd < 0) throw_write_error(errno, target);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    };
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        throw_write_error(error, target);
    }
    sync_folder_of(target);
}

}  // namespace quellvar
