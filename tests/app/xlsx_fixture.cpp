/*
 * Builds small xlsx workbooks in memory for tests and can write bytes to disk. Rows of typed cells
 * become the XML of the first sheet, with shared strings gathered into a separate table that the
 * cells point to by index. A fixed frame supplies the workbook, its relationships and an empty
 * second sheet, and libzip packs the parts into a byte array. A second builder makes a sheet that
 * is mostly blanks and unpacks to a chosen size.
 */
#include "xlsx_fixture.h"

#include <zip.h>

#include <stdexcept>
#include <vector>

#include <QFile>

namespace test_support {

namespace {

// The ampersand goes first. Done last, it would also escape the ones just written, turning "<"
// into "&amp;lt;".
QString esc(QString t) {
    return t.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}

// Turns a column index counted from 0 into letters. There is no zero digit, hence the shift by one
// at each step: 0 gives A, 25 gives Z, and 26 becomes 27, which yields A, leaves 1, and yields A
// again for AA.
QString columnName(int col) {
    QString out;
    for (++col; col > 0; col = (col - 1) / 26) out.prepend(QChar('A' + (col - 1) % 26));
    return out;
}

// Parts are added first, then `finish` is called once; it closes the archive and gives up the
// buffer.
class ZipWriter {
public:
    ZipWriter() {
        zip_error_t err;
        zip_error_init(&err);
        _src = zip_source_buffer_create(nullptr, 0, 0, &err);
        // Closing the archive releases its hold on the buffer. This extra reference keeps the
        // buffer alive so that `finish` can read it back.
        zip_source_keep(_src);
        _zip = zip_open_from_source(_src, ZIP_TRUNCATE, &err);
        zip_error_fini(&err);
        if (!_zip) throw std::runtime_error("cannot start a zip");
    }
    void add(const QString& name, const QByteArray& data) {
        _parts.push_back(data);
        // libzip reads the data only when the archive is closed, so it must stay in place until
        // then. Growth of the vector moves the QByteArray objects but not the bytes they point to,
        // so earlier pointers remain valid.
        const QByteArray& kept = _parts.back();
        zip_source_t* s = zip_source_buffer(_zip, kept.constData(), static_cast<zip_uint64_t>(kept.size()), 0);
        // A part with a name already used replaces the earlier one.
        zip_file_add(_zip, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE);
    }
    QByteArray finish() {
        // Closing is what writes the archive into the buffer, so it has to come before the size is
        // read.
        if (zip_close(_zip) != 0) throw std::runtime_error("cannot write the zip");
        zip_source_open(_src);
        zip_source_seek(_src, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(_src);
        zip_source_seek(_src, 0, SEEK_SET);
        QByteArray out(static_cast<qsizetype>(size), '\0');
        zip_source_read(_src, out.data(), static_cast<zip_uint64_t>(size));
        zip_source_close(_src);
        // Drops the reference taken in the constructor.
        zip_source_free(_src);
        return out;
    }

private:
    zip_source_t* _src = nullptr;
    zip_t* _zip = nullptr;
    std::vector<QByteArray> _parts;  // stay until the archive is written
};

// The workbook names sheet1.xml but this does not write it, so the caller has to add it. One sheet
// target is relative and the other starts at the package root, so a reader must resolve both
// forms.
void addFrame(ZipWriter& z) {
    z.add(QStringLiteral("[Content_Types].xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>");
    z.add(QStringLiteral("xl/workbook.xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
          "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
          "<sheet name=\"Books\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Other\" sheetId=\"2\" r:id=\"rId2\"/>"
          "</sheets></workbook>");
    z.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"x\"/>"
          "<Relationship Id=\"rId2\" Target=\"/xl/worksheets/sheet2.xml\" Type=\"x\"/></Relationships>");
    z.add(QStringLiteral("xl/worksheets/sheet2.xml"),
          "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
          "<sheetData/></worksheet>");
}

}  // namespace

XlsxFixtureCell text(const QString& t) { return {XlsxFixtureCell::Kind::Shared, t}; }
// The text goes into the XML unescaped and unchecked, so a test controls exactly how the number is
// spelled.
XlsxFixtureCell number(const QString& xmlValue) { return {XlsxFixtureCell::Kind::Number, xmlValue}; }
XlsxFixtureCell boolean(bool b) { return {XlsxFixtureCell::Kind::Boolean, b ? QStringLiteral("1") : QStringLiteral("0")}; }
XlsxFixtureCell empty() { return {}; }

// Position in the lists decides the cell reference: the first cell of the first row is A1.
QByteArray xlsxBytes(const QList<XlsxFixtureRow>& rows, const QString& extraEntry, const QByteArray& extraBytes) {
    QStringList shared;
    QString sheet = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
                                   "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>");
    for (int r = 0; r < rows.size(); ++r) {
        sheet += QStringLiteral("<row r=\"%1\">").arg(r + 1);
        for (int c = 0; c < rows[r].size(); ++c) {
            const XlsxFixtureCell& cell = rows[r][c];
            const QString ref = columnName(c) + QString::number(r + 1);
            switch (cell.kind) {
            case XlsxFixtureCell::Kind::Shared:
                // The index is the table's size before the string is appended, so the first one
                // gets 0. A repeated string gets a new entry each time.
                sheet += QStringLiteral("<c r=\"%1\" t=\"s\"><v>%2</v></c>").arg(ref).arg(shared.size());
                shared << cell.value;
                break;
            case XlsxFixtureCell::Kind::Inline:
                sheet += QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>").arg(ref, esc(cell.value));
                break;
            case XlsxFixtureCell::Kind::Number:
                sheet += QStringLiteral("<c r=\"%1\"><v>%2</v></c>").arg(ref, cell.value);
                break;
            case XlsxFixtureCell::Kind::Boolean:
                sheet += QStringLiteral("<c r=\"%1\" t=\"b\"><v>%2</v></c>").arg(ref, cell.value);
                break;
            case XlsxFixtureCell::Kind::Empty:
                // An empty cell is still written, with a reference and no value.
                sheet += QStringLiteral("<c r=\"%1\"/>").arg(ref);
                break;
            }
        }
        sheet += QStringLiteral("</row>");
    }
    sheet += QStringLiteral("</sheetData></worksheet>");
    QString sst = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                                 "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">");
    // Strings are escaped here and not when collected. The space attribute keeps leading and
    // trailing blanks.
    for (const QString& t : shared) sst += QStringLiteral("<si><t xml:space=\"preserve\">") + esc(t) + "</t></si>";
    sst += QStringLiteral("</sst>");

    ZipWriter z;
    addFrame(z);
    z.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet.toUtf8());
    z.add(QStringLiteral("xl/sharedStrings.xml"), sst.toUtf8());
    // Added last, so an extra entry named like a standard part takes its place.
    if (!extraEntry.isEmpty()) z.add(extraEntry, extraBytes);
    return z.finish();
}

// The padding lies between tags, so the XML stays well formed. A run of one character compresses
// very well, which keeps the archive far smaller than the sheet inside it.
QByteArray xlsxBomb(qint64 inflatedBytes) {
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet><sheetData>";
    sheet += QByteArray(inflatedBytes, ' ');
    sheet += "</sheetData></worksheet>";
    ZipWriter z;
    addFrame(z);
    z.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    return z.finish();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // A short write counts as a failure too, so a test does not go on with a truncated file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) throw std::runtime_error("cannot write fixture");
}

}  // namespace test_support
