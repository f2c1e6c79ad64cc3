#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How a value goes into a workbook cell, and how much of the cell it takes
// there. The fitting of values to cells and the workbook writer both count
// with what is here, so that a value that fits is one the writer takes.
namespace quellvar {

// The text to hand to libxlsxwriter for a value, so that the cell reads back
// as exactly the value and the file stays well-formed XML. libxlsxwriter
// writes &, < and > as entities and control characters as "_xHHHH_"; what it
// leaves is escaped here the same way: NUL, U+FFFE and U+FFFF, and an
// underscore that would otherwise be read as the start of an escape
// ("_x0041_" in a value becomes "_x005F_x0041_").
std::string workbook_cell_text(const std::string& value);

// The same, without a copy: the value's own text when it needs no escape,
// which is nearly always; else the escaped text, kept in `scratch`.
const char* workbook_cell_text(const std::string& value, std::string& scratch);

// How long a value is once written: the UTF-16 code units of
// workbook_cell_text(value), the units a cell's limit counts. A character
// of four UTF-8 bytes counts two; each escape made here counts its seven.
std::size_t written_cell_length(std::string_view value);

// One piece of a value as it is written: a character, or the one that an
// escape stands for. A value cut between pieces never splits a character,
// and what is left of it is written no longer than these pieces count.
struct WrittenPiece {
    std::size_t bytes;  // of the value
    std::size_t units;  // once written
};

// The piece of `value` that starts at byte `at` (< value.size()).
WrittenPiece written_piece(std::string_view value, std::size_t at);

}  // namespace quellvar
