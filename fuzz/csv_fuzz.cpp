// Any values a carrier's fields may hold, written to a CSV file and read back
// by a strict RFC 4180 reader: the file is UTF-8 throughout, has the header
// and one row of 26 fields, and each field is the value (malformed UTF-8 as
// U+FFFD) once the one guarding quote is taken away; a value that a
// spreadsheet would take for a formula always has that quote. The input is
// split into the fields at each 0x1E byte; a field of the one byte 0x1F is
// absent.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "files/csv_writer.hpp"
#include "shared/utf8.hpp"

namespace {

// The value as the CSV holds it: every malformed sequence as U+FFFD.
std::string as_valid_utf8(std::string_view value) {
    std::string out;
    for (char32_t c : quellvar::utf8::decode(value)) quellvar::utf8::append(out, c);
    return out;
}

// RFC 4180, strictly: a field is quoted, its quotes doubled, or holds no
// quote, comma, CR or LF; every row ends with CR LF. Aborts on anything else.
std::vector<std::vector<std::string>> read_rfc4180(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> row;
        for (;;) {
            std::string field;
            if (i < text.size() && text[i] == '"') {
                for (++i;; ++i) {
                    if (i >= text.size()) std::abort();
                    if (text[i] != '"') {
                        field += text[i];
                    } else if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                }
            } else {
                while (i < text.size() && text[i] != ',' && text[i] != '\r') {
                    if (text[i] == '"' || text[i] == '\n') std::abort();
                    field += text[i++];
                }
            }
            row.push_back(std::move(field));
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (text.substr(i, 2) != "\r\n") std::abort();
            i += 2;
            break;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    quellvar::CarrierRecord record;
    std::size_t field = 0;
    for (std::size_t from = 0; field < quellvar::CARRIER_FIELD_COUNT; ++field) {
        const std::size_t end = std::min(input.find('\x1e', from), input.size());
        const std::string_view value = input.substr(from, end - from);
        if (value != "\x1f") record.values[field] = std::string(value);
        if (end == input.size()) break;
        from = end + 1;
    }

    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quellvar-csv-fuzz-" + std::to_string(std::rand()) + ".csv");
    quellvar::export_to_csv({record}, path);
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    in.close();
    std::filesystem::remove(path);

    if (!text.starts_with("\xEF\xBB\xBF") || !quellvar::utf8::is_valid(text)) std::abort();
    const auto rows = read_rfc4180(std::string_view(text).substr(3));
    if (rows.size() != 2) std::abort();
    for (std::size_t f = 0; f < quellvar::CARRIER_FIELD_COUNT; ++f) {
        if (rows[0].size() != quellvar::CARRIER_FIELD_COUNT ||
            rows[1].size() != quellvar::CARRIER_FIELD_COUNT) {
            std::abort();
        }
        if (rows[0][f] != quellvar::CARRIER_FIELD_NAMES[f]) std::abort();
        const std::string value = as_valid_utf8(record.values[f].value_or(""));
        std::string read = rows[1][f];
        const bool guarded = read.starts_with('\'');
        if (guarded) read.erase(0, 1);
        if (read != value) std::abort();
        if (guarded != (quellvar::starts_like_formula(value) || value.starts_with('\''))) {
            std::abort();
        }
    }
    return 0;
}
