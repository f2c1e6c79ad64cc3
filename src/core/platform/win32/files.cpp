#include "platform/files.hpp"

#include <windows.h>
// After windows.h, which these need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace quellvar::platform {

namespace fs = std::filesystem;

namespace {

// Every other process may read, write, rename and remove the files we open,
// as POSIX lets it: a settings file or a lock file held open here never
// stands in a user's or another copy of the program's way.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Windows 10 knows these (since 1607; the read-only flag since 1809).
// MinGW's headers hide the two kinds of information behind a version test
// that no Windows 10 build passes.
constexpr auto RENAME_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr auto DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD RENAME_REPLACE_IF_EXISTS = 0x1;
constexpr DWORD RENAME_POSIX_SEMANTICS = 0x2;
constexpr DWORD RENAME_IGNORE_READONLY_ATTRIBUTE = 0x40;
constexpr DWORD DISPOSITION_DELETE = 0x1;
constexpr DWORD DISPOSITION_POSIX_SEMANTICS = 0x2;

// Where FileLock locks: one byte far beyond the end of any lock file.
// Windows' locks keep everyone else from reading what they cover, and the
// file's content is there for a person to read.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;  // 2^62

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

[[noreturn]] void throw_error(DWORD error, const std::string& what) {
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

[[noreturn]] void throw_last_error(const std::string& what) { throw_error(GetLastError(), what); }

// A handle from CreateFileW, closed when it goes.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(Handle&& other) noexcept : handle_(other.release()) {}
    Handle& operator=(Handle&&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    // False (with the error in GetLastError) when closing failed.
    bool close() {
        const HANDLE handle = release();
        return handle == INVALID_HANDLE_VALUE || CloseHandle(handle);
    }

  private:
    HANDLE handle_;
};

std::string random_letters() {
    // Lower case only: file names differ in more than case on Windows.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    std::string result;
    for (int i = 0; i < 6; ++i) result += letters[pick(random)];
    return result;
}

bool is_name_taken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

// Makes a new file named `prefix` and six random letters in `folder`, open
// for writing and, with `rename`, for renaming over another; shared with
// no one while open. Fills `name`; an invalid handle (and the error in
// GetLastError) when it cannot.
Handle create_unique(const fs::path& folder, const fs::path& prefix, bool rename, fs::path& name) {
    const DWORD access = GENERIC_WRITE | (rename ? DELETE : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder / prefix;
        name += random_letters();
        Handle file(CreateFileW(name.c_str(), access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        if (file.valid() || !is_name_taken(GetLastError())) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return Handle(INVALID_HANDLE_VALUE);
}

fs::path folder_of(const fs::path& path) {
    fs::path folder = path.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Writes all of `size` bytes at `offset`; false (the error in GetLastError)
// when it cannot.
bool write_all(HANDLE file, const void* data, std::size_t size, std::uint64_t offset) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, &at)) return false;
        if (written == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        bytes += written;
        size -= written;
        offset += written;
    }
    return true;
}

// Renames the open `file` to `to`, replacing what is there, in one step: the
// way Windows 10 renames by POSIX rules. A program that has the old file open
// (sharing it for removal, as readers of ours and most others do) goes on
// reading the old content; whoever opens the name next gets the new one. The
// error, or 0.
DWORD rename_over(HANDLE file, const fs::path& to) {
    const std::wstring name = fs::absolute(to).native();
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags =
        RENAME_REPLACE_IF_EXISTS | RENAME_POSIX_SEMANTICS | RENAME_IGNORE_READONLY_ATTRIBUTE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (SetFileInformationByHandle(file, RENAME_INFO_EX_CLASS, info,
                                   static_cast<DWORD>(buffer.size()))) {
        return 0;
    }
    return GetLastError();
}

// What Windows says while another program has a file open in a way that
// keeps it from being replaced, renamed or removed. Virus scanners, the
// search indexer, OneDrive and Explorer's preview open the files a program
// has just written, each for a moment, so the same step is tried again
// briefly before it counts as a failure.
bool is_held_by_another(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// Runs `step` (which returns a Win32 error, or 0) until it succeeds, fails
// otherwise, or has met a held file for about 1.5 s in all.
template <class Step>
DWORD retried_while_held(Step step) {
    DWORD error = step();
    DWORD waited = 0;
    for (DWORD pause = 10; error != 0 && is_held_by_another(error) && waited < 1500;
         pause = std::min<DWORD>(pause * 2, 200)) {
        Sleep(pause);
        waited += pause;
        error = step();
    }
    return error;
}

// What a system or file system says about a kind of rename or removal that
// it does not know (Windows before 10 1809, FAT, many network shares, Wine).
bool is_unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION || error == ERROR_CALL_NOT_IMPLEMENTED;
}

// Moves the flushed file `from`, open as `file` (with DELETE access), over
// `to`. A `to` that the user made read-only is replaced as POSIX replaces
// it: the attribute guards the file's content, not its name. The error, or
// 0; `file` may be closed on the way.
DWORD move_over(Handle& file, const fs::path& from, const fs::path& to) {
    const DWORD error = retried_while_held([&] { return rename_over(file.get(), to); });
    if (error == 0) {
        // NTFS writes its log up to the file's last change, which is the
        // rename: the move lasts through a power loss from here.
        FlushFileBuffers(file.get());
        return 0;
    }
    if (!is_unsupported(error)) return error;

    // The classic move. It opens `from` by name, which our handle, shared
    // with no one, would refuse; it refuses a read-only target, and a target
    // that anyone has open.
    file.close();
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool read_only = attributes != INVALID_FILE_ATTRIBUTES &&
                           (attributes & FILE_ATTRIBUTE_READONLY) &&
                           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (read_only) SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const DWORD move_error = retried_while_held([&]() -> DWORD {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return 0;
        }
        return GetLastError();
    });
    if (move_error != 0 && read_only) SetFileAttributesW(to.c_str(), attributes);
    return move_error;
}

// Sets or clears the read-only attribute of an open file: it reads the
// attributes first, so the handle needs FILE_READ_ATTRIBUTES as well as
// FILE_WRITE_ATTRIBUTES (which GENERIC_WRITE alone gives).
bool set_read_only(HANDLE file, bool read_only) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) return false;
    if (read_only) {
        basic.FileAttributes |= FILE_ATTRIBUTE_READONLY;
    } else {
        basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    }
    // FILE_ATTRIBUTE_NORMAL stands for "none": zero would mean "leave as is".
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Zero times are left as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
}

// One thing the process's token says (its user, the default owner of what
// the user makes, the user's groups); empty when it cannot be read.
std::vector<unsigned char> token_information(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> data(size);
    if (size == 0 || !GetTokenInformation(token, kind, data.data(), size, &size)) data.clear();
    CloseHandle(token);
    return data;
}

PSID token_user(const std::vector<unsigned char>& data) {
    return data.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(data.data())->User.Sid;
}

PSID token_owner(const std::vector<unsigned char>& data) {
    return data.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(data.data())->Owner;
}

// Whether what `owner` owns is this user's: the user's own, or what the user
// made as an elevated administrator, which belongs to the Administrators
// group (an administrator's token lists the group even while not elevated).
bool is_this_users(PSID owner) {
    const std::vector<unsigned char> user = token_information(TokenUser);
    const std::vector<unsigned char> default_owner = token_information(TokenOwner);
    if ((token_user(user) && EqualSid(owner, token_user(user))) ||
        (token_owner(default_owner) && EqualSid(owner, token_owner(default_owner)))) {
        return true;
    }
    if (!IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) return false;
    const std::vector<unsigned char> data = token_information(TokenGroups);
    if (data.empty()) return false;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(data.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        if (EqualSid(groups->Groups[i].Sid, owner)) return true;
    }
    return false;
}

// Whether `file`, open, is the file that `path` names now (not a file that was
// removed from that name, or renamed away, meanwhile).
bool is_file_at(const BY_HANDLE_FILE_INFORMATION& file, const fs::path& path) {
    Handle named(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    return named.valid() && GetFileInformationByHandle(named.get(), &info) &&
           info.dwVolumeSerialNumber == file.dwVolumeSerialNumber &&
           info.nFileIndexHigh == file.nFileIndexHigh && info.nFileIndexLow == file.nFileIndexLow;
}

OVERLAPPED lock_range() {
    OVERLAPPED range{};
    range.OffsetHigh = LOCK_OFFSET_HIGH;
    return range;
}

// Removes the open file (DELETE access) from its folder: at once where the
// file system can, else when the last handle to it closes.
void remove_open_file(HANDLE file) {
    FILE_DISPOSITION_INFO_EX now{DISPOSITION_DELETE | DISPOSITION_POSIX_SEMANTICS};
    if (SetFileInformationByHandle(file, DISPOSITION_INFO_EX_CLASS, &now, sizeof now)) return;
    FILE_DISPOSITION_INFO on_close{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &on_close, sizeof on_close);
}

}  // namespace

std::optional<std::string> read_regular_file(const fs::path& path, std::size_t max_bytes) {
    Handle file(CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return std::nullopt;
    // A pipe, a console or a device such as NUL is not read.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (!GetFileInformationByHandle(file.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(file.get(), &size) ||
        size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > max_bytes) {
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return std::nullopt;
        if (read == 0) break;
        content.append(buffer, read);
        if (content.size() > max_bytes) return std::nullopt;  // it grew while being read
    }
    return content;
}

// Who may open the new file comes from its folder, as for NewFile.
void replace_file_atomically(const fs::path& target, const std::string& bytes, bool) {
    const std::string what = "Could not save " + utf8(target);
    fs::path temp;
    fs::path prefix = target.filename();
    prefix += ".";
    Handle file = create_unique(folder_of(target), prefix, true, temp);
    if (!file.valid()) throw_last_error(what);
    auto fail = [&](DWORD error) {
        file.close();
        DeleteFileW(temp.c_str());
        throw_error(error, what);
    };
    if (!write_all(file.get(), bytes.data(), bytes.size(), 0) || !FlushFileBuffers(file.get())) {
        fail(GetLastError());
    }
    if (const DWORD error = move_over(file, temp, target)) fail(error);
    if (!file.close()) throw_last_error(what);
}

void move_into_place(const fs::path& from, const fs::path& to, bool keep_permissions) {
    const std::string what = "Could not save " + utf8(to);
    Handle file(CreateFileW(from.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | DELETE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || !FlushFileBuffers(file.get())) throw_last_error(what);
    // Windows' one permission of a file's own: read-only. (Who may open it
    // comes from the folder, for the new file as for the old one.)
    const DWORD existing = GetFileAttributesW(to.c_str());
    const bool read_only = keep_permissions && existing != INVALID_FILE_ATTRIBUTES &&
                           !(existing & FILE_ATTRIBUTE_DIRECTORY) &&
                           (existing & FILE_ATTRIBUTE_READONLY);
    if (read_only && !set_read_only(file.get(), true)) throw_last_error(what);
    if (const DWORD error = move_over(file, from, to)) {
        // Left as it came, for the caller to remove: Windows removes no
        // read-only file.
        if (read_only) {
            if (file.valid()) {
                set_read_only(file.get(), false);
            } else {
                const DWORD attributes = GetFileAttributesW(from.c_str());
                if (attributes != INVALID_FILE_ATTRIBUTES) {
                    SetFileAttributesW(from.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
                }
            }
        }
        throw_error(error, what);
    }
    if (!file.close()) throw_last_error(what);
}

void rename_no_replace(const fs::path& from, const fs::path& to) {
    const DWORD error = retried_while_held([&]() -> DWORD {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : GetLastError();
    });
    if (error != 0) {
        throw fs::filesystem_error(
            "cannot rename", from, to,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
}

// Who may open the file comes from its folder on Windows, as for every file
// the user makes there.
NewFile::NewFile(const fs::path& path, bool) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw_last_error(utf8(path));
    file_ = file;
}

NewFile::~NewFile() {
    if (file_ != NO_FILE) CloseHandle(file_);
}

void NewFile::write_at(const void* data, std::size_t size, std::uint64_t offset) {
    if (!write_all(file_, data, size, offset)) throw_last_error("write");
}

void NewFile::flush() {
    if (!FlushFileBuffers(file_)) throw_last_error("flush");
}

void NewFile::close() {
    const HANDLE file = std::exchange(file_, NO_FILE);
    if (file != NO_FILE && !CloseHandle(file)) throw_last_error("close");
}

fs::path create_unique_file(const fs::path& folder, const std::string& prefix) {
    fs::path name;
    Handle file = create_unique(folder, from_utf8(prefix), false, name);
    if (!file.valid()) throw_last_error(utf8(folder / from_utf8(prefix)));
    if (!file.close()) throw_last_error(utf8(name));
    return name;
}

fs::path create_private_folder(const fs::path& folder, const std::string& prefix) {
    const std::string what = utf8(folder / from_utf8(prefix));
    // The user, the system and the administrators, as in the user's profile
    // folders; nothing comes from a folder that lets in more.
    const std::vector<unsigned char> user = token_information(TokenUser);
    LPWSTR user_sid = nullptr;
    if (!token_user(user) || !ConvertSidToStringSidW(token_user(user), &user_sid)) {
        throw_last_error(what);
    }
    const std::wstring sddl =
        L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::wstring(user_sid) + L")";
    LocalFree(user_sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        throw_last_error(what);
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path name = folder / from_utf8(prefix);
        name += random_letters();
        if (CreateDirectoryW(name.c_str(), &security)) {
            LocalFree(descriptor);
            return name;
        }
        const DWORD error = GetLastError();
        if (!is_name_taken(error)) {
            LocalFree(descriptor);
            throw_error(error, what);
        }
    }
    LocalFree(descriptor);
    throw_error(ERROR_ALREADY_EXISTS, what);
}

std::size_t longest_file_name(const fs::path&) {
    // NTFS, exFAT and FAT's long names alike.
    return 255;
}

bool is_own_folder(const fs::path& path) {
    // The folder itself: a junction or a link to a folder is not one.
    Handle folder(CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool own = owner && is_this_users(owner);
    LocalFree(descriptor);
    return own;
}

bool make_folder_private(const fs::path&) { return true; }

std::optional<FileLock> FileLock::try_lock(const fs::path& path, bool remove_on_unlock) {
    const DWORD access = GENERIC_READ | GENERIC_WRITE | (remove_on_unlock ? DELETE : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        Handle file(CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid()) {
            const DWORD error = GetLastError();
            // A holder removed the file while someone else had it open: where
            // the file system cannot remove it at once, the name stays taken
            // until they close it, which they do right after.
            if ((error == ERROR_ACCESS_DENIED || error == ERROR_DELETE_PENDING) && attempt < 99) {
                Sleep(10);
                continue;
            }
            throw_error(error, utf8(path));
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file.get(), &info)) throw_last_error(utf8(path));
        // Never a lock through a link, which could point anywhere.
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
            throw_error(ERROR_CANT_ACCESS_FILE, utf8(path));
        }
        OVERLAPPED range = lock_range();
        if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                        &range)) {
            const DWORD error = GetLastError();
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) {
                return std::nullopt;
            }
            throw_error(error, utf8(path));
        }
        // A holder removes the file while it still holds the lock; whoever
        // locked it meanwhile finds it gone from its name and tries the new
        // one.
        if (!remove_on_unlock || is_file_at(info, path)) {
            return FileLock(path, file.release(), remove_on_unlock);
        }
        range = lock_range();
        UnlockFileEx(file.get(), 0, 1, 0, &range);
    }
    return std::nullopt;
}

void FileLock::describe_holder(const std::string& text) noexcept {
    if (file_ == NO_FILE) return;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file_)) return;
    write_all(file_, text.data(), text.size(), 0);
}

FileLock::FileLock(FileLock&& other) noexcept
    : path_(std::move(other.path_)),
      file_(std::exchange(other.file_, NO_FILE)),
      remove_on_unlock_(other.remove_on_unlock_) {}

FileLock::~FileLock() {
    if (file_ == NO_FILE) return;
    if (remove_on_unlock_) remove_open_file(file_);
    OVERLAPPED range = lock_range();
    UnlockFileEx(file_, 0, 1, 0, &range);
    CloseHandle(file_);
}

}  // namespace quellvar::platform
