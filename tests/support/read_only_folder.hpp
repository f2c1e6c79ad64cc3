#pragma once

#ifndef _WIN32
#include <sys/mount.h>
#endif

#include <filesystem>
#include <string>

#include "temp_dir.hpp"

namespace quellvar::testing {

// A fresh folder that refuses every write, even for root: a read-only bind
// mount of an empty temporary folder. Needs the right to mount (the tests
// run as root here); available() says whether the mount took. Never
// available on Windows, where Wine does not keep a folder's access rights.
class ReadOnlyFolder {
  public:
    ReadOnlyFolder() {
#ifndef _WIN32
        std::filesystem::create_directory(mount_point_ / "ro");
        const std::string source = source_.path().string();
        const std::string target = path().string();
        if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
        mounted_ = true;
        available_ = ::mount(nullptr, target.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY,
                             nullptr) == 0;
#endif
    }
    ~ReadOnlyFolder() {
#ifndef _WIN32
        if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
#endif
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool available() const { return available_; }
    std::filesystem::path path() const { return mount_point_ / "ro"; }
    // The same folder where it can be written: what is put here shows
    // under path(), read-only.
    std::filesystem::path writable_path() const { return source_.path(); }

  private:
    TempDir source_;
    TempDir mount_point_;
    bool mounted_ = false;
    bool available_ = false;
};

}  // namespace quellvar::testing
