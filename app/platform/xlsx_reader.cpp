/*
 * Turns the bytes of an XLSX workbook into rows of typed cells. decode() opens the zip through
 * Archive, maps relationship ids to entry names, takes the sheet list from the workbook part and
 * loads the shared texts; the sheets are parsed last because they need both. Inflated bytes all
 * pass through one Archive, which counts them against the limits, and each XML loop refuses a
 * document type on sight. Failures found on the way are raised as XlsxError, so the caller gets no
 * partly filled workbook.
 */
#include "xlsx_reader.h"

#include <zip.h>

#include <cmath>
#include <memory>

#include <QHash>
#include <QLocale>
#include <QXmlStreamReader>

namespace {

// Owns the open zip and the running count of inflated bytes. Copying is disabled because the
// destructor discards the handle, which must happen once.
class Archive final {
public:
    Archive(const QByteArray& bytes, const XlsxLimits& limits) : _bytes(bytes), _limits(limits) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to free the buffer. It reads straight from _bytes, which
        // therefore has to live as long as _zip.
        zip_source_t* src = zip_source_buffer_create(_bytes.constData(), static_cast<zip_uint64_t>(_bytes.size()), 0,
                                                     &error);
        if (!src) {
            zip_error_fini(&error);
            throw XlsxError("not an XLSX workbook: cannot read the file");
        }
        _zip = zip_open_from_source(src, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!_zip) {
            // libzip takes over the source only when the open succeeds; after a failure it is
            // still ours to free.
            zip_source_free(src);
            throw XlsxError("not an XLSX workbook: the file is not a zip archive");
        }
        if (zip_get_num_entries(_zip, 0) > _limits.maxEntries) throw XlsxError("XLSX file holds too many entries");
    }
    ~Archive() {
        // Discarding closes the archive without writing anything back.
        if (_zip) zip_discard(_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const QString& name) const { return zip_name_locate(_zip, name.toUtf8().constData(), 0) >= 0; }

    // The entry's inflated bytes, counted against both caps as they come.
    QByteArray read(const QString& name) {
        const zip_int64_t index = zip_name_locate(_zip, name.toUtf8().constData(), 0);
        if (index < 0) throw XlsxError("not an XLSX workbook: " + name.toStdString() + " is missing");
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(_zip, static_cast<zip_uint64_t>(index), 0),
                                                                &zip_fclose);
        if (!file) throw XlsxError("XLSX entry cannot be opened: " + name.toStdString());
        QByteArray out;
        char buf[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
            if (n < 0) throw XlsxError("XLSX entry is damaged: " + name.toStdString());
            if (n == 0) break;
            // The count is of bytes that really came out, not of the size the archive declares,
            // and it runs across entries: an entry read twice counts twice. The check comes before
            // the append, so `out` never grows past its cap.
            _total += n;
            if (out.size() + n > _limits.maxEntryBytes || _total > _limits.maxTotalBytes) {
                throw XlsxError("XLSX file is too large once uncompressed (more than " +
                                std::to_string(_limits.maxTotalBytes / (1024 * 1024)) + " MiB): refused");
            }
            out.append(buf, static_cast<qsizetype>(n));
        }
        return out;
    }

private:
    QByteArray _bytes;  // the source reads from it
    XlsxLimits _limits;
    zip_t* _zip = nullptr;
    qint64 _total = 0;
};

void refuseDtd(const QXmlStreamReader& xml) {
    if (xml.tokenType() == QXmlStreamReader::DTD) throw XlsxError("XLSX XML with a document type is refused");
}

void checkXml(const QXmlStreamReader& xml, const QString& what) {
    if (xml.hasError()) throw XlsxError("XLSX " + what.toStdString() + " is not well-formed XML");
}

// Builds the list that cells point into by position, so each item must yield exactly one entry,
// even an empty one. An item split into several formatted runs has several text elements; their
// texts are joined, so "Sh" and "elf" give "Shelf".
QStringList readSharedStrings(const QByteArray& data, const XlsxLimits& limits) {
    QStringList out;
    QXmlStreamReader xml(data);
    QString current;
    bool inItem = false;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        refuseDtd(xml);
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("si")) {
                inItem = true;
                current.clear();
            } else if (name == QLatin1String("rPh")) {
                // Phonetic runs carry a reading aid for the text beside them. While the depth is
                // above zero their text is skipped, or it would end up inside the item's own text.
                ++phonetic;
            } else if (name == QLatin1String("t") && inItem && phonetic == 0) {
                current += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (xml.isEndElement()) {
            const auto name = xml.name();
            if (name == QLatin1String("si")) {
                if (out.size() >= limits.maxSharedStrings) throw XlsxError("XLSX file holds too many texts");
                out << current;
                inItem = false;
            } else if (name == QLatin1String("rPh")) {
                --phonetic;
            }
        }
    }
    checkXml(xml, QStringLiteral("shared strings"));
    return out;
}

// "BC12" → 54 (0-based column), -1 when there is no column part.
int columnOf(QStringView ref) {
    // Letters are digits of base 26 running from 1 to 26, with no zero, hence the +1 here and the
    // -1 at the end: "A" gives 0, "Z" 25 and "AA" 1 * 26 + 1 - 1 = 26. A fourth letter answers -1,
    // which also keeps the sum far from overflow.
    int col = 0;
    int letters = 0;
    for (const QChar ch : ref) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')) {
            col = col * 26 + (ch.unicode() - 'A' + 1);
            if (++letters > 3) return -1;
        } else {
            break;
        }
    }
    return letters ? col - 1 : -1;
}

// Chooses the cell's type from its type attribute and whether a value element was seen. Inline
// text is handled first because it does not come from a value element; other cells without a value
// stay as default-constructed.
XlsxCell makeCell(const QString& type, const QString& value, const QString& inlineText, bool hasValue,
                  const QStringList& shared) {
    XlsxCell c;
    if (type == QLatin1String("inlineStr")) {
        c.type = XlsxCell::Type::Text;
        c.text = inlineText;
        return c;
    }
    if (!hasValue) return c;
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        // An index outside the shared texts means the parts do not match, so the file is refused
        // rather than the cell left blank.
        if (!ok || i < 0 || i >= shared.size()) throw XlsxError("XLSX cell names a missing text");
        c.type = XlsxCell::Type::Text;
        c.text = shared[i];
    } else if (type == QLatin1String("str")) {
        c.type = XlsxCell::Type::Text;
        c.text = value;
    } else if (type == QLatin1String("b")) {
        c.type = XlsxCell::Type::Boolean;
        c.boolean = value.trimmed() == QLatin1String("1") || value.trimmed() == QLatin1String("true");
    } else if (type == QLatin1String("e") || type == QLatin1String("d")) {
        c.type = XlsxCell::Type::Other;
        c.text = value;
    } else {
        const QString v = value.trimmed();
        bool ok = false;
        // Whole numbers are parsed as integers to keep all their digits, which a double loses
        // above 2^53. "42" becomes Integer 42; "4.2e1" goes to the double below, as does a digit
        // string too long for 64 bits. Text that is no number at all is kept as Other.
        if (!v.contains(QLatin1Char('.')) && !v.contains(QLatin1Char('e')) && !v.contains(QLatin1Char('E'))) {
            const qint64 n = v.toLongLong(&ok);
            if (ok) {
                c.type = XlsxCell::Type::Integer;
                c.integer = n;
                return c;
            }
        }
        const double d = v.toDouble(&ok);
        if (ok) {
            c.type = XlsxCell::Type::Decimal;
            c.decimal = d;
        } else {
            c.type = XlsxCell::Type::Other;
            c.text = value;
        }
    }
    return c;
}

// Places rows and cells by the positions the file gives, so a row's index in the result is its
// sheet number minus one. Rows and columns the file leaves out become empty entries.
QList<XlsxRow> readSheet(const QByteArray& data, const QStringList& shared, const XlsxLimits& limits) {
    QList<XlsxRow> rows;
    QXmlStreamReader xml(data);
    XlsxRow* row = nullptr;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        refuseDtd(xml);
        if (!xml.isStartElement()) continue;
        const auto name = xml.name();
        if (name == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a usable number follows the last one. With 2 rows read, r="5" gives
            // index 4, and the loop below appends three rows, the last being this one. A repeated
            // or smaller number is refused.
            const int index = ok && r >= 1 ? r - 1 : static_cast<int>(rows.size());
            if (index < rows.size()) throw XlsxError("XLSX sheet rows are out of order");
            if (index >= limits.maxRows) {
                throw XlsxError("XLSX sheet has more than " + std::to_string(limits.maxRows) + " rows: refused");
            }
            while (rows.size() <= index) rows.append(XlsxRow());
            // Stays valid while the cells are read, because `rows` grows only when the next row
            // starts, and the pointer is set anew then.
            row = &rows.last();
            nextColumn = 0;
        } else if (name == QLatin1String("c") && row) {
            const auto attrs = xml.attributes();
            int col = columnOf(attrs.value(QLatin1String("r")));
            // A cell without a reference sits right after the previous one.
            if (col < 0) col = nextColumn;
            nextColumn = col + 1;
            const QString type = attrs.value(QLatin1String("t")).toString();
            QString value;
            QString inlineText;
            bool hasValue = false;
            // Consumes the whole cell, up to its end tag, before the column check, so the outer
            // loop goes on at the next cell even when this one is dropped.
            while (!xml.atEnd()) {
                xml.readNext();
                refuseDtd(xml);
                if (xml.isEndElement() && xml.name() == QLatin1String("c")) break;
                if (!xml.isStartElement()) continue;
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                    hasValue = true;
                } else if (xml.name() == QLatin1String("t")) {
                    inlineText += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                }
            }
            if (col >= limits.maxColumns) continue;
            const XlsxCell cell = makeCell(type, value, inlineText, hasValue, shared);
            while (row->size() <= col) row->append(XlsxCell());
            (*row)[col] = cell;
        }
    }
    checkXml(xml, QStringLiteral("sheet"));
    return rows;
}

// Targets are relative to the "xl" folder unless they start with a slash: "worksheets/sheet1.xml"
// and "/xl/worksheets/sheet1.xml" both give "xl/worksheets/sheet1.xml", as zip entry names have no
// leading slash.
QString resolveTarget(const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
    return QStringLiteral("xl/") + target;
}

}  // namespace

QString XlsxCell::valueText() const {
    switch (type) {
    case Type::Empty:
        return {};
    case Type::Text:
    case Type::Other:
        return text;
    case Type::Integer:
        return QString::number(integer);
    case Type::Decimal:
        if (decimal == static_cast<double>(static_cast<qint64>(decimal)) && std::abs(decimal) < 1e15) {
            return QString::number(static_cast<qint64>(decimal));
        }
        // The shortest digits that read back as the same double, so 0.1 prints as "0.1" without
        // trailing noise.
        return QString::number(decimal, 'g', QLocale::FloatingPointShortest);
    case Type::Boolean:
        return boolean ? QStringLiteral("true") : QStringLiteral("false");
    }
    return {};
}

XlsxWorkbook XlsxWorkbook::decode(const QByteArray& bytes, const XlsxLimits& limits) {
    Archive zip(bytes, limits);

    QHash<QString, QString> targets;  // relationship id → entry
    {
        QXmlStreamReader xml(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!xml.atEnd()) {
            xml.readNext();
            refuseDtd(xml);
            if (xml.isStartElement() && xml.name() == QLatin1String("Relationship")) {
                const auto a = xml.attributes();
                targets.insert(a.value(QLatin1String("Id")).toString(),
                               resolveTarget(a.value(QLatin1String("Target")).toString()));
            }
        }
        checkXml(xml, QStringLiteral("workbook relationships"));
    }
    QStringList sheetEntries;
    XlsxWorkbook book;
    {
        QXmlStreamReader xml(zip.read(QStringLiteral("xl/workbook.xml")));
        while (!xml.atEnd()) {
            xml.readNext();
            refuseDtd(xml);
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
                const auto a = xml.attributes();
                QString rid;
                for (const auto& attr : a) {
                    // name() is the local part without its prefix, so this finds the relationship
                    // id whatever prefix the file uses; "sheetId" is a different name and does not
                    // match.
                    if (attr.name() == QLatin1String("id")) rid = attr.value().toString();
                }
                book._sheetNames << a.value(QLatin1String("name")).toString();
                // Names and entries are appended together, keeping sheet order the same in both
                // lists. An unknown id adds an empty entry, which is refused below.
                sheetEntries << targets.value(rid);
            }
        }
        checkXml(xml, QStringLiteral("workbook"));
    }
    QStringList shared;
    // The part is optional: a workbook whose cells hold only numbers or inline texts can do
    // without it.
    if (zip.has(QStringLiteral("xl/sharedStrings.xml"))) {
        shared = readSharedStrings(zip.read(QStringLiteral("xl/sharedStrings.xml")), limits);
    }
    for (const QString& entry : sheetEntries) {
        if (entry.isEmpty() || !zip.has(entry)) throw XlsxError("not an XLSX workbook: a sheet is missing");
        book._sheets << readSheet(zip.read(entry), shared, limits);
    }
    return book;
}

QList<XlsxRow> XlsxWorkbook::rows(int index) const {
    // An index out of range answers an empty list, the same as a sheet without rows.
    if (index < 0 || index >= _sheets.size()) return {};
    return _sheets[index];
}
