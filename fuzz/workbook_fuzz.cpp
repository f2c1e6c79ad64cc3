// Whatever values a run gathers, the workbook takes them: two records made
// of the bytes, the first fitted to the cells as the run fits what it keeps,
// the second as it is, written to a small workbook that must be saved.
//
// The bytes are the records' values one after another, split at 0x1E; 0x1F
// moves on to the second record. A value that starts with 0x1D and a byte n
// is the rest repeated to n * 512 bytes, so that values a cell cannot hold
// are cheap to reach.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/workbook_writer.hpp"
#include "site/carrier_record.hpp"

namespace {

std::filesystem::path g_folder;

// The folder goes with everything in it when the fuzzer ends.
void remove_folder() {
    std::error_code ignored;
    std::filesystem::remove_all(g_folder, ignored);
}

std::string value_of(std::string_view chunk) {
    if (chunk.size() < 2 || chunk[0] != '\x1D') return std::string(chunk);
    const std::size_t length = static_cast<unsigned char>(chunk[1]) * std::size_t{512};
    const std::string_view piece = chunk.substr(2);
    std::string value;
    if (piece.empty()) return value;
    while (value.size() < length) value.append(piece);
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // In memory where there is such a folder: every workbook is flushed to
    // disk before it takes its name, which costs nothing there.
    char in_memory[] = "/dev/shm/quellvar-workbook-fuzz-XXXXXX";
    char folder[] = "/tmp/quellvar-workbook-fuzz-XXXXXX";
    if (::mkdtemp(in_memory)) {
        g_folder = in_memory;
    } else if (::mkdtemp(folder)) {
        g_folder = folder;
    } else {
        std::abort();
    }
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<quellvar::CarrierRecord> rows(2);
    std::size_t record = 0;
    std::size_t field = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\x1E' && bytes[i] != '\x1F') continue;
        if (field < quellvar::CARRIER_FIELD_COUNT) {
            rows[record].values[field++] = value_of(bytes.substr(start, i - start));
        }
        if (i < bytes.size() && bytes[i] == '\x1F' && record == 0) record = 1, field = 0;
        start = i + 1;
    }
    quellvar::fit_to_cells(rows[0]);

    const auto path = g_folder / "fuzz.xlsx";
    std::vector<quellvar::CutCell> cut;
    try {
        cut = quellvar::export_to_watermarked_xlsx(rows, path, quellvar::WorkbookOptions{{}, 0});
    } catch (const quellvar::WorkbookError&) {
        std::abort();
    }
    for (const quellvar::CutCell& cell : cut) {
        // What the fitting kept, the writer takes whole; it cuts only what
        // a cell cannot hold.
        if (cell.record == 0) std::abort();
        const auto& value = rows[cell.record].values[cell.field];
        if (!value || quellvar::written_cell_length(*value) <= quellvar::CELL_TEXT_LIMIT) {
            std::abort();
        }
    }
    return 0;
}
