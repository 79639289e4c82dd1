#pragma once

// The first sheet of an XLSX workbook, as rows of typed cells; the core's server and the
// application's own import both read workbooks here. libzip reads the entries in memory and a
// small pull parser of our own reads the workbook, relationship, shared-string and sheet XML. Everything is bounded: entries, inflated bytes
// (counted while inflating), rows and columns, cells, the shared strings (their number and their
// text, kept packed), and the text the cells hold (a shared string is stored once but may be named
// by every cell); a document type declaration is refused.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xlsx {

struct XlsxValue {
    enum class Type { Empty, Text, Integer, Decimal, Boolean, Other };
    Type type = Type::Empty;
    std::string text;
    int64_t integer = 0;
    double decimal = 0;
    bool boolean = false;
    // Text longer than the cap: not kept, the reader's user decides what such a cell means.
    bool overlong = false;
    bool empty() const { return type == Type::Empty || (type == Type::Text && text.empty()); }
    std::string valueText() const;
};

using XlsxRowValues = std::vector<XlsxValue>;

class XlsxRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows of a spreadsheet read for an import, the header's included: CSV files keep to it too.
inline constexpr int kMaxSheetRows = 200000;

struct XlsxCaps {
    int64_t maxTotalBytes = 64ll * 1024 * 1024;
    int64_t maxEntryBytes = 48ll * 1024 * 1024;
    int64_t maxEntries = 10000;
    int maxRows = kMaxSheetRows;
    int maxColumns = 1024;
    int64_t maxCells = 4'000'000;
    // The shared-string table: no more texts than a sheet could hold cells, and no more text in
    // them than all cells together may hold (maxSheetTextBytes).
    int64_t maxSharedStrings = 4'000'000;
    // Text of one cell (longer: kept as an overlong cell without its text) and of all cells
    // together (more: the workbook is refused).
    int64_t maxCellTextBytes = 64 * 1024;
    int64_t maxSheetTextBytes = 32ll * 1024 * 1024;
};

// Nothing when the workbook has no sheet. A missing row is an empty row.
std::vector<XlsxRowValues> readFirstSheet(const std::string& bytes, const XlsxCaps& caps = {}, bool* hasSheet = nullptr);

}  // namespace xlsx
