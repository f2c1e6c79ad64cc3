/*
 * Gives tests a temporary folder of their own and, separately, a working directory that is put
 * back afterwards. Both classes tie the change to an object's lifetime: the constructor makes it
 * or throws, and the destructor undoes it without throwing. Neither can be copied, so the undoing
 * happens once.
 */
#pragma once

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace quellvar::testing {

// A fresh folder under /tmp (%TEMP% on Windows), removed with everything in
// it at the end.
class TempDir {
  public:
    TempDir() {
#ifdef _WIN32
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            auto candidate = std::filesystem::temp_directory_path() /
                             ("quellvar-test-" + std::to_string(random()));
            // create_directory returns false when the folder already exists, so a name in use
            // leads to another attempt, not to a shared folder.
            if (std::filesystem::create_directory(candidate)) path_ = candidate;
        }
        if (path_.empty()) throw std::runtime_error("no new folder in the temporary folder");
#else
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quellvar-test-XXXXXX").string();
        // mkdtemp replaces the six X in place and creates the folder in the same step, which is
        // why pattern is a writable string.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken away its own rights on the folder; without them its entries could
        // not be removed. Errors go into ec, as a destructor must not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // A file that cannot be opened reads as an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path path_;
};

// Makes a folder the working directory for the life of the object.
class ScopedWorkingDir {
  public:
    // The old directory is saved before the change. The working directory belongs to the whole
    // process, so other threads see the change too.
    explicit ScopedWorkingDir(const std::filesystem::path& dir)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(previous_, ec);
    }
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace quellvar::testing
