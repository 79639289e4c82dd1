#pragma once

// A workbook reader for XLSX files (zip archives of XML): the sheets in order and the rows of
// typed cells of one sheet. Files come from outside, so everything is bounded: the number of
// entries, the bytes each entry and all of them inflate to (counted while inflating, whatever
// the archive claims), the rows and the columns. Entries are read in memory, never extracted,
// and XML with a document type declaration is refused.

#include <cstdint>
#include <stdexcept>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct XlsxCell {
    enum class Type { Empty, Text, Integer, Decimal, Boolean, Other };
    Type type = Type::Empty;
    QString text;      // Text and Other (dates, errors)
    qint64 integer = 0;
    double decimal = 0;
    bool boolean = false;

    bool isEmpty() const { return type == Type::Empty || (type == Type::Text && text.isEmpty()); }
    // The value as text: an integer's digits, a decimal's shortest form (whole numbers without
    // a fraction), "true"/"false", or the text itself.
    QString valueText() const;
};

using XlsxRow = QList<XlsxCell>;

class XlsxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct XlsxLimits {
    qint64 maxTotalBytes = 64ll * 1024 * 1024;  // all entries read, once inflated
    qint64 maxEntryBytes = 48ll * 1024 * 1024;
    int maxEntries = 10000;
    int maxRows = 200000;
    int maxColumns = 1024;
    int maxSharedStrings = 1000000;
};

class XlsxWorkbook final {
public:
    // Throws XlsxError with a clear message when the bytes are no workbook or exceed a limit.
    static XlsxWorkbook decode(const QByteArray& bytes, const XlsxLimits& limits = {});

    QStringList sheetNames() const { return _sheetNames; }
    // Rows of the sheet at `index` in workbook order; a row missing from the file is an empty
    // row, so a row's position is its place in the sheet.
    QList<XlsxRow> rows(int index) const;

private:
    XlsxWorkbook() = default;

    QStringList _sheetNames;
    QList<QList<XlsxRow>> _sheets;
};
