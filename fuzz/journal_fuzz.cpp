// Arbitrary bytes at the run journal's place: whatever is there, the run
// either reads a journal of its own or sets the file aside.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "files/run_journal.hpp"

namespace {
std::filesystem::path g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/quellvar-journal-fuzz-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    g_folder = folder;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = g_folder / "leads.xlsx.journal";
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix, ec);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        quellvar::RunJournal journal(path);
        if (auto run = journal.identity()) {
            (void)journal.final_numbers(run->start_mc, run->count);
        }
        (void)journal.records();
        (void)journal.reported();
        (void)journal.final_count();
    } catch (const quellvar::JournalError&) {
    }
    return 0;
}
