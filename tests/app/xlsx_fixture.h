#pragma once

// Writes real XLSX workbooks (zip archives of the XML parts) for the import tests.

#include <QByteArray>
#include <QList>
#include <QString>

namespace test_support {

struct XlsxFixtureCell {
    enum class Kind { Shared, Inline, Number, Boolean, Empty };
    Kind kind = Kind::Empty;
    QString value;  // the text, the number as written in the XML, or "1"/"0"
};

using XlsxFixtureRow = QList<XlsxFixtureCell>;

XlsxFixtureCell text(const QString& t);
XlsxFixtureCell number(const QString& xmlValue);
XlsxFixtureCell boolean(bool b);
XlsxFixtureCell empty();

// One sheet (named "Books", then a second empty sheet "Other"); texts through the shared-string
// table. `extraEntry` adds a part of that name holding `extraBytes`.
QByteArray xlsxBytes(const QList<XlsxFixtureRow>& rows, const QString& extraEntry = {},
                     const QByteArray& extraBytes = {});
// A workbook whose sheet inflates to `inflatedBytes` bytes of blanks.
QByteArray xlsxBomb(qint64 inflatedBytes);
void writeFile(const QString& path, const QByteArray& bytes);

}  // namespace test_support
