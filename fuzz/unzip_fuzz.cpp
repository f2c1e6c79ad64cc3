// A downloaded ChromeDriver archive, as a broken or hostile server may send
// it: nothing may land outside the target folder, nothing may crash.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "webdriver/error.hpp"
#include "webdriver/unzip.hpp"

namespace {
std::filesystem::path g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quellvar-unzip-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    g_folder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace fs = std::filesystem;
    const fs::path archive = g_folder / "driver.zip";
    const fs::path target = g_folder / "unpacked";
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directories(target);
    {
        std::ofstream file(archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        quellvar::webdriver::unpack_zip(archive, target, "the fuzzer", 1 << 20);
    } catch (const quellvar::webdriver::Error&) {
    }
    // Only the archive and the target folder may be in the fuzzer's folder.
    for (const auto& entry : fs::directory_iterator(g_folder)) {
        if (entry.path() != archive && entry.path() != target) std::abort();
    }
    return 0;
}
