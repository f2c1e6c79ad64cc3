// Any value a carrier page may hold, as the workbook writes it into a cell.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "workbook_writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::string written = quellvar::workbook_cell_text(value);
    // Escaping only ever adds: an escape is longer than what it stands for.
    if (written.size() < value.size()) std::abort();
    if (written.find('\0') != std::string::npos) std::abort();
    return 0;
}
