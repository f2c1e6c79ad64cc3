#include "files/csv_writer.hpp"

#include <system_error>

#include "files/replacement_file.hpp"
#include "platform/path_text.hpp"
#include "shared/utf8.hpp"

namespace quellvar {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view ROW_END = "\r\n";
// Rows are handed to the file in pieces of about this size, so that a run
// of a million records needs no file-sized buffer.
constexpr std::size_t WRITE_PIECE = 1 << 20;

[[noreturn]] void fail(const std::filesystem::path& output_path, const std::string& cause) {
    throw CsvError("Cannot write the CSV file \"" + platform::path_text(output_path) +
                   "\": " + cause);
}

// The value as valid UTF-8: every malformed sequence becomes U+FFFD.
std::string valid_utf8(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        const std::size_t from = pos;
        const char32_t c = utf8::next(value, pos);
        if (c == U'\uFFFD' && value.substr(from, pos - from) != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(value.substr(from, pos - from));
        }
    }
    return out;
}

void append_row(std::string& out, const std::vector<std::string_view>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        out += csv_field(fields[i]);
    }
    out += ROW_END;
}

}  // namespace

std::filesystem::path csv_path_for(const std::filesystem::path& workbook) {
    std::filesystem::path csv = workbook;
    csv.replace_extension(".csv");
    return csv;
}

bool starts_like_formula(std::string_view value) {
    return !value.empty() && std::string_view("=+-@\t\r").find(value.front()) != std::string::npos;
}

std::string csv_field(std::string_view value) {
    std::string text = utf8::is_valid(value) ? std::string(value) : valid_utf8(value);
    if (starts_like_formula(text) || text.starts_with('\'')) text.insert(0, 1, '\'');
    if (text.find_first_of("\",\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void export_to_csv(const std::vector<CarrierRecord>& data_rows,
                   const std::filesystem::path& output_path) {
    std::error_code ec;
    if (output_path.filename().empty() || std::filesystem::is_directory(output_path, ec)) {
        fail(output_path, "the path is a folder");
    }
    try {
        ReplacementFile file(output_path);
        std::string pending(BYTE_ORDER_MARK);
        append_row(pending, {CARRIER_FIELD_NAMES.begin(), CARRIER_FIELD_NAMES.end()});
        std::vector<std::string_view> fields(CARRIER_FIELD_COUNT);
        for (const CarrierRecord& record : data_rows) {
            for (std::size_t i = 0; i < CARRIER_FIELD_COUNT; ++i) {
                fields[i] = record.values[i] ? std::string_view(*record.values[i]) : "";
            }
            append_row(pending, fields);
            if (pending.size() >= WRITE_PIECE) {
                file.write(pending);
                pending.clear();
            }
        }
        file.write(pending);
        file.replace_target();
    } catch (const std::system_error& e) {
        fail(output_path, e.code().message());
    }
}

}  // namespace quellvar
