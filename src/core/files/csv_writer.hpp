#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "site/carrier_record.hpp"

// The carrier records of a run as a CSV file beside its workbook, for the
// programs that take no workbook (CRM imports, dialers, mailing tools).
namespace quellvar {

// Any failure to write a CSV file; the message names the file and the cause.
class CsvError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The CSV that goes with the workbook at `workbook`: "leads.xlsx" ->
// "leads.csv", "leads (recovered).xlsx" -> "leads (recovered).csv".
std::filesystem::path csv_path_for(const std::filesystem::path& workbook);

// The characters that make a spreadsheet program take a field for a formula
// when it begins with one of them (the usual guard against formula
// injection): = + - @, a tab and a carriage return.
bool starts_like_formula(std::string_view value);

// One value as a CSV field. A value that starts like a formula gets a single
// quote (') in front, which spreadsheet programs show as text; so does one
// that starts with a single quote already, so that a reader always gets the
// value back by taking exactly one leading single quote away from a field
// that has one. Then, as RFC 4180 has it, a field that holds a double
// quote, a comma, a carriage return or a line feed goes in double quotes,
// with each double quote doubled; line breaks stay inside the quotes as they
// are. Malformed UTF-8 becomes U+FFFD, so that the file is UTF-8 throughout.
std::string csv_field(std::string_view value);

// Writes every record to a new CSV file at `output_path`, replacing any file
// there whole: UTF-8 with a byte-order mark (so that Excel reads it as
// UTF-8), a header row with the workbook's column headings, then one row per
// record in the order given, an absent value an empty field; every row ends
// with CR LF. The file is written beside the target and flushed to the disk
// before it takes the target's place, as the workbook is, so that a failed
// write leaves an earlier file as it was. Throws CsvError.
void export_to_csv(const std::vector<CarrierRecord>& data_rows,
                   const std::filesystem::path& output_path);

}  // namespace quellvar
