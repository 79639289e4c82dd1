/*
 * Turns the bytes of an XLSX archive into rows of typed cells. readFirstSheet drives the work: Zip
 * inflates one entry at a time, Xml walks its text as a stream of events, SharedStrings keeps the
 * common texts and makeValue builds an XlsxValue from a cell's type and raw value. The order
 * matters: relationships give the sheet's path, and shared texts must be loaded before the cells
 * that name them. Broken XML or an exceeded cap throws XlsxRefused, except that an overlong cell
 * is only flagged and columns past the cap are dropped.
 */
#include "xlsx/xlsx_sheet.h"

#include <zip.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace xlsx {

namespace {

// Read-only view of the archive that inflates entries whole into strings and keeps one running
// byte count across them.
class Zip final {
public:
    Zip(const std::string& bytes, const XlsxCaps& caps) : _caps(caps) {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 tells libzip not to take over the buffer, and it makes no copy, so `bytes` must
        // outlive this object.
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (src) _zip = zip_open_from_source(src, ZIP_RDONLY, &error);
        zip_error_fini(&error);
        if (!_zip) {
            // A successful open takes ownership of the source; after a failed one it is still ours
            // to free.
            if (src) zip_source_free(src);
            throw XlsxRefused("not an XLSX workbook: the file is not a zip archive");
        }
        if (zip_get_num_entries(_zip, 0) > _caps.maxEntries) throw XlsxRefused("XLSX file holds too many entries");
    }
    ~Zip() { zip_discard(_zip); }
    Zip(const Zip&) = delete;
    Zip& operator=(const Zip&) = delete;

    bool has(const std::string& name) const { return zip_name_locate(_zip, name.c_str(), 0) >= 0; }
    std::string read(const std::string& name) {
        const zip_int64_t index = zip_name_locate(_zip, name.c_str(), 0);
        if (index < 0) throw XlsxRefused("not an XLSX workbook: " + name + " is missing");
        // The deleter closes the entry on the throws below as well, and always before the archive
        // itself is discarded.
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(_zip, static_cast<zip_uint64_t>(index), 0),
                                                             &zip_fclose);
        if (!f) throw XlsxRefused("XLSX entry cannot be opened: " + name);
        std::string out;
        char buf[64 * 1024];
        for (;;) {
            const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
            if (n < 0) throw XlsxRefused("XLSX entry is damaged: " + name);
            if (n == 0) break;
            _total += n;
            // Tested on bytes really inflated and before they are appended, so an entry that
            // expands enormously is stopped within one 64 KiB buffer of the cap. _total is not
            // reset between entries: with the default caps, a 40 MiB entry followed by a 30 MiB
            // one is refused although each is under 48 MiB.
            if (static_cast<int64_t>(out.size()) + n > _caps.maxEntryBytes || _total > _caps.maxTotalBytes) {
                throw XlsxRefused("XLSX file is too large once uncompressed (more than " +
                                  std::to_string(_caps.maxTotalBytes / (1024 * 1024)) + " MiB): refused");
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

private:
    XlsxCaps _caps;
    zip_t* _zip = nullptr;
    int64_t _total = 0;
};

// A pull parser for the plain XML of workbooks: elements, attributes, text, the five named
// entities and character references. Processing instructions and comments are skipped.
class Xml final {
public:
    // name() belongs to Start and End, text() to Text. Done means the input ran out; it does not
    // check that every element was closed, so callers that track depth must treat Done as an
    // error.
    enum class Kind { Start, End, Text, Done };
    explicit Xml(const std::string& s) : _s(s) {}

    Kind next() {
        // A self-closing tag such as <si/> is reported as Start and then End, with _name left as
        // it was, so callers need no special case for it.
        if (_pendingEnd) {
            _pendingEnd = false;
            return Kind::End;
        }
        while (_p < _s.size()) {
            // Whitespace between elements arrives as Text too; callers that care only about
            // structure skip it.
            if (_s[_p] != '<') {
                const size_t lt = _s.find('<', _p);
                _text = decode(_s.substr(_p, (lt == std::string::npos ? _s.size() : lt) - _p));
                _p = lt == std::string::npos ? _s.size() : lt;
                return Kind::Text;
            }
            // Comments and CDATA also begin with "<!", so they must be tested before the refusal
            // of that prefix below.
            if (_s.compare(_p, 4, "<!--") == 0) {
                skipPast("-->");
            } else if (_s.compare(_p, 9, "<![CDATA[") == 0) {
                const size_t end = _s.find("]]>", _p);
                if (end == std::string::npos) throw XlsxRefused("XLSX XML is not well-formed");
                // CDATA is taken literally, without decode: "&amp;" inside it stays five
                // characters. The 9 is the length of the opening marker.
                _text = _s.substr(_p + 9, end - _p - 9);
                _p = end + 3;
                return Kind::Text;
            } else if (_s.compare(_p, 2, "<!") == 0) {
                throw XlsxRefused("XLSX XML with a document type is refused");
            } else if (_s.compare(_p, 2, "<?") == 0) {
                skipPast("?>");
            } else if (_s.compare(_p, 2, "</") == 0) {
                const size_t gt = _s.find('>', _p);
                if (gt == std::string::npos) throw XlsxRefused("XLSX XML is not well-formed");
                _name = local(trimmed(_s.substr(_p + 2, gt - _p - 2)));
                _p = gt + 1;
                return Kind::End;
            } else {
                return start();
            }
        }
        return Kind::Done;
    }
    const std::string& name() const { return _name; }
    const std::string& text() const { return _text; }
    // By local name (a prefix such as "r:" is ignored).
    std::optional<std::string> attr(const std::string& localName) const {
        const auto it = _attrs.find(localName);
        if (it == _attrs.end()) return std::nullopt;
        return it->second;
    }
    // The text inside the current element, its children's included; leaves the parser after its end.
    std::string elementText() {
        // Expects the element's Start to have just been returned, hence a depth of 1. Each nested
        // Start raises it and each End lowers it, so the End that brings it to 0 is the element's
        // own and the caller will not see that End again.
        std::string out;
        int depth = 1;
        while (depth > 0) {
            const Kind k = next();
            if (k == Kind::Done) throw XlsxRefused("XLSX XML is not well-formed");
            if (k == Kind::Start) ++depth;
            if (k == Kind::End) --depth;
            if (k == Kind::Text) out += _text;
        }
        return out;
    }

private:
    static std::string trimmed(const std::string& s) {
        const size_t a = s.find_first_not_of(" \t\r\n");
        if (a == std::string::npos) return {};
        return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
    }
    static std::string local(const std::string& qname) {
        const size_t colon = qname.find(':');
        return colon == std::string::npos ? qname : qname.substr(colon + 1);
    }
    // Encodes one code point as UTF-8. For example 0x20AC takes the third branch and gives E2 82
    // AC. Values from 0x110000 up add nothing.
    static void append(std::string& out, unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x110000) {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    static std::string decode(const std::string& s) {
        if (s.find('&') == std::string::npos) return s;
        std::string out;
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '&') {
                out += s[i];
                continue;
            }
            const size_t semi = s.find(';', i);
            // The longest reference needed, "&#x10FFFF;", has its semicolon 9 places after the
            // ampersand, so the limit of 10 admits it while a stray ampersand far from any
            // semicolon is refused.
            if (semi == std::string::npos || semi - i > 10) throw XlsxRefused("XLSX XML is not well-formed");
            const std::string ent = s.substr(i + 1, semi - i - 1);
            if (ent == "amp") out += '&';
            else if (ent == "lt") out += '<';
            else if (ent == "gt") out += '>';
            else if (ent == "quot") out += '"';
            else if (ent == "apos") out += '\'';
            else if (ent.size() > 1 && ent[0] == '#') {
                const bool hex = ent[1] == 'x' || ent[1] == 'X';
                append(out, std::strtoul(ent.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10));
            } else {
                throw XlsxRefused("XLSX XML names an unknown entity");
            }
            // Moves to the semicolon, and the loop's own increment steps past it. Decoded output
            // is not scanned again, so "&amp;lt;" becomes the text "&lt;" and not "<".
            i = semi;
        }
        return out;
    }
    void skipPast(const char* marker) {
        const size_t end = _s.find(marker, _p);
        if (end == std::string::npos) throw XlsxRefused("XLSX XML is not well-formed");
        _p = end + std::char_traits<char>::length(marker);
    }
    // Entered with _p on the "<". Reads the name and attributes and moves _p past the tag only on
    // success; the attributes stay readable until the next Start replaces them.
    Kind start() {
        size_t i = _p + 1;
        const size_t nameEnd = _s.find_first_of(" \t\r\n/>", i);
        if (nameEnd == std::string::npos) throw XlsxRefused("XLSX XML is not well-formed");
        _name = local(_s.substr(i, nameEnd - i));
        _attrs.clear();
        i = nameEnd;
        for (;;) {
            while (i < _s.size() && (_s[i] == ' ' || _s[i] == '\t' || _s[i] == '\r' || _s[i] == '\n')) ++i;
            if (i >= _s.size()) throw XlsxRefused("XLSX XML is not well-formed");
            if (_s[i] == '>') {
                _p = i + 1;
                return Kind::Start;
            }
            if (_s.compare(i, 2, "/>") == 0) {
                _p = i + 2;
                _pendingEnd = true;
                return Kind::Start;
            }
            const size_t eq = _s.find('=', i);
            if (eq == std::string::npos || eq + 1 >= _s.size()) throw XlsxRefused("XLSX XML is not well-formed");
            const std::string key = local(trimmed(_s.substr(i, eq - i)));
            size_t q = eq + 1;
            while (q < _s.size() && _s[q] == ' ') ++q;
            const char quote = q < _s.size() ? _s[q] : '\0';
            if (quote != '"' && quote != '\'') throw XlsxRefused("XLSX XML is not well-formed");
            // The value runs to the matching quote, so a ">" or the other kind of quote inside it
            // does not end the tag.
            const size_t close = _s.find(quote, q + 1);
            if (close == std::string::npos) throw XlsxRefused("XLSX XML is not well-formed");
            // Keys are local names, so two attributes that differ only in prefix share one slot
            // and the later one wins.
            _attrs[key] = decode(_s.substr(q + 1, close - q - 1));
            i = close + 1;
        }
    }

    // Only a reference: the string handed to the constructor must stay alive and unchanged while
    // parsing goes on.
    const std::string& _s;
    size_t _p = 0;
    bool _pendingEnd = false;
    std::string _name;
    std::string _text;
    std::map<std::string, std::string> _attrs;
};

// The shared-string table packed into one text: a table of many short items costs a few bytes
// each, not a string object each.
class SharedStrings final {
public:
    explicit SharedStrings(const XlsxCaps& caps) : _caps(caps) {}

    void add(const std::string& item) {
        if (static_cast<int64_t>(_ends.size()) >= _caps.maxSharedStrings) {
            throw XlsxRefused("XLSX workbook has more than " + std::to_string(_caps.maxSharedStrings) +
                              " shared texts: refused");
        }
        // Checked before appending, which keeps the table within the cap; the 32-bit offsets below
        // rely on that cap staying under 4 GiB.
        if (static_cast<int64_t>(_text.size() + item.size()) > _caps.maxSheetTextBytes) {
            throw XlsxRefused("XLSX workbook holds more than " + std::to_string(_caps.maxSheetTextBytes / (1024 * 1024)) +
                              " MiB of shared text: refused");
        }
        _text += item;
        _ends.push_back(static_cast<uint32_t>(_text.size()));
    }
    size_t size() const { return _ends.size(); }
    // An item lies between the end before it and its own end. After adding "ab", "" and "cde" the
    // ends are 2, 2 and 5, so at(1) is empty and at(2) starts at 2 with length 3. The caller must
    // keep i below size(), and a later add may invalidate the view.
    std::string_view at(size_t i) const {
        const uint32_t begin = i == 0 ? 0 : _ends[i - 1];
        return std::string_view(_text).substr(begin, _ends[i] - begin);
    }

private:
    const XlsxCaps& _caps;
    std::string _text;
    std::vector<uint32_t> _ends;
};

// Zero-based column from the letters of a cell reference, read as base 26 with A as 1: "AB12"
// gives 1 * 26 + 2 = 28, so 27. The result is -1 with no leading capital letter or with more than
// three, which also keeps the sum far from overflow.
int columnOf(const std::string& ref) {
    int col = 0, letters = 0;
    for (const char ch : ref) {
        if (ch < 'A' || ch > 'Z') break;
        col = col * 26 + (ch - 'A' + 1);
        if (++letters > 3) return -1;
    }
    return letters ? col - 1 : -1;
}

XlsxValue makeValue(const std::string& type, const std::string& v, const std::string& inlineText, bool hasValue,
                    const SharedStrings& shared, const XlsxCaps& caps) {
    XlsxValue c;
    const auto tooLong = [&](std::string_view text) { return static_cast<int64_t>(text.size()) > caps.maxCellTextBytes; };
    // Comes before the hasValue test because inline text is gathered from <t> elements and such a
    // cell normally has no <v>.
    if (type == "inlineStr") {
        c.type = XlsxValue::Type::Text;
        if (tooLong(inlineText)) c.overlong = true;
        else c.text = inlineText;
        return c;
    }
    // Applies to every remaining type, so even an overlong number comes out as overlong Text and
    // is never parsed.
    if (hasValue && tooLong(v)) {
        c.type = XlsxValue::Type::Text;
        c.overlong = true;
        return c;
    }
    // A cell without <v>, for instance one that only carries a style, stays Empty whatever its
    // type says.
    if (!hasValue) return c;
    if (type == "s") {
        char* end = nullptr;
        const long i = std::strtol(v.c_str(), &end, 10);
        // This range check is what allows the unchecked shared.at below; it also refuses any index
        // when the workbook has no shared-string table.
        if (end == v.c_str() || i < 0 || static_cast<size_t>(i) >= shared.size()) {
            throw XlsxRefused("XLSX cell names a missing text");
        }
        c.type = XlsxValue::Type::Text;
        // Checked before the copy: one long shared string may be named by many cells.
        const std::string_view text = shared.at(static_cast<size_t>(i));
        if (tooLong(text)) c.overlong = true;
        else c.text = std::string(text);
    } else if (type == "str") {
        c.type = XlsxValue::Type::Text;
        c.text = v;
    } else if (type == "b") {
        c.type = XlsxValue::Type::Boolean;
        c.boolean = v == "1" || v == "true";
    } else if (type == "e" || type == "d") {
        c.type = XlsxValue::Type::Other;
        c.text = v;
    } else {
        char* end = nullptr;
        // The spelling decides between the number types: "42" becomes Integer, while "42.0" and
        // "1e3" become Decimal.
        if (v.find_first_of(".eE") == std::string::npos) {
            const long long n = std::strtoll(v.c_str(), &end, 10);
            if (end != v.c_str() && *end == '\0') {
                c.type = XlsxValue::Type::Integer;
                c.integer = n;
                return c;
            }
        }
        const double d = std::strtod(v.c_str(), &end);
        // The whole text must be consumed for it to count as a number, so "12x" falls through to
        // Other with its text kept.
        if (end != v.c_str() && *end == '\0') {
            c.type = XlsxValue::Type::Decimal;
            c.decimal = d;
        } else {
            c.type = XlsxValue::Type::Other;
            c.text = v;
        }
    }
    return c;
}

}  // namespace

std::string XlsxValue::valueText() const {
    switch (type) {
    case Type::Empty:
        return {};
    case Type::Text:
    case Type::Other:
        return text;
    case Type::Integer:
        return std::to_string(integer);
    case Type::Decimal: {
        // The magnitude test comes first so that the cast stays within int64_t. A whole Decimal
        // prints without a fraction, 1000.0 as "1000"; other values get 17 significant digits,
        // enough to read the same double back.
        if (std::abs(decimal) < 1e15 && decimal == std::floor(decimal)) return std::to_string(static_cast<int64_t>(decimal));
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", decimal);
        return buf;
    }
    case Type::Boolean:
        return boolean ? "true" : "false";
    }
    return {};
}

std::vector<XlsxRowValues> readFirstSheet(const std::string& bytes, const XlsxCaps& caps, bool* hasSheet) {
    Zip zip(bytes, caps);
    std::map<std::string, std::string> targets;
    {
        // The block frees this XML before the larger entries are inflated; the workbook part below
        // does the same.
        const std::string rels = zip.read("xl/_rels/workbook.xml.rels");
        Xml xml(rels);
        for (auto k = xml.next(); k != Xml::Kind::Done; k = xml.next()) {
            if (k == Xml::Kind::Start && xml.name() == "Relationship") {
                std::string target = xml.attr("Target").value_or("");
                // A leading slash means a path from the archive root, otherwise it is relative to
                // xl/. Both "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" become
                // "xl/worksheets/sheet1.xml", the form the entry lookup needs.
                target = !target.empty() && target[0] == '/' ? target.substr(1) : "xl/" + target;
                targets[xml.attr("Id").value_or("")] = target;
            }
        }
    }
    std::optional<std::string> first;
    {
        const std::string wb = zip.read("xl/workbook.xml");
        Xml xml(wb);
        for (auto k = xml.next(); k != Xml::Kind::Done && !first; k = xml.next()) {
            // The sheet listed first wins, whatever its file is called. An id with no relationship
            // yields an empty path, which is refused below.
            if (k == Xml::Kind::Start && xml.name() == "sheet") first = targets[xml.attr("id").value_or("")];
        }
    }
    // Set before the sheet itself is read, so a caller can tell a workbook without sheets from a
    // sheet without rows, both of which return no rows.
    if (hasSheet) *hasSheet = first.has_value();
    if (!first) return {};
    if (first->empty() || !zip.has(*first)) throw XlsxRefused("not an XLSX workbook: a sheet is missing");

    SharedStrings shared(caps);
    if (zip.has("xl/sharedStrings.xml")) {
        const std::string sst = zip.read("xl/sharedStrings.xml");
        Xml xml(sst);
        std::string current;
        bool inItem = false;
        int phonetic = 0;
        for (auto k = xml.next(); k != Xml::Kind::Done; k = xml.next()) {
            if (k == Xml::Kind::Start) {
                if (xml.name() == "si") {
                    inItem = true;
                    current.clear();
                } else if (xml.name() == "rPh") {
                    // Text under rPh is a reading aid and not part of the item. Counting the open
                    // elements keeps its <t> out of `current`, while the <t> of several formatted
                    // runs are joined.
                    ++phonetic;
                } else if (xml.name() == "t" && inItem && phonetic == 0) {
                    current += xml.elementText();
                }
            } else if (k == Xml::Kind::End) {
                if (xml.name() == "si") {
                    // Added even when empty, because cells refer to items by position and a
                    // skipped one would shift all that follow.
                    shared.add(current);
                    inItem = false;
                } else if (xml.name() == "rPh") {
                    --phonetic;
                }
            }
        }
    }

    std::vector<XlsxRowValues> rows;
    const std::string sheet = zip.read(*first);
    Xml xml(sheet);
    XlsxRowValues* row = nullptr;
    int nextColumn = 0;
    int64_t cells = 0, textBytes = 0;
    for (auto k = xml.next(); k != Xml::Kind::Done; k = xml.next()) {
        if (k != Xml::Kind::Start) continue;
        if (xml.name() == "row") {
            const std::string r = xml.attr("r").value_or("");
            const long n = r.empty() ? 0 : std::strtol(r.c_str(), nullptr, 10);
            // Rows are numbered from 1. With 2 rows read, r="5" gives index 4 and the resize
            // leaves rows 2 and 3 empty; a missing or non-positive number means the next row. A
            // repeated or smaller number is refused, so rows only grow at the end.
            const long index = n >= 1 ? n - 1 : static_cast<long>(rows.size());
            if (index < static_cast<long>(rows.size())) throw XlsxRefused("XLSX sheet rows are out of order");
            if (index >= caps.maxRows) {
                throw XlsxRefused("XLSX sheet has more than " + std::to_string(caps.maxRows) + " rows: refused");
            }
            rows.resize(static_cast<size_t>(index) + 1);
            // Taken again after each resize, since growing the vector may move the rows and leave
            // the old pointer dangling.
            row = &rows.back();
            nextColumn = 0;
        } else if (xml.name() == "c" && row) {
            int col = columnOf(xml.attr("r").value_or(""));
            // A cell without a usable reference goes right after the previous one in its row.
            if (col < 0) col = nextColumn;
            nextColumn = col + 1;
            const std::string type = xml.attr("t").value_or("");
            std::string value, inlineText;
            bool hasValue = false;
            int depth = 1;
            while (depth > 0) {
                const auto kk = xml.next();
                if (kk == Xml::Kind::Done) throw XlsxRefused("XLSX XML is not well-formed");
                if (kk == Xml::Kind::End) {
                    --depth;
                } else if (kk == Xml::Kind::Start) {
                    if (xml.name() == "v") {
                        value = xml.elementText();
                        hasValue = true;
                    } else if (xml.name() == "t") {
                        inlineText += xml.elementText();
                    } else {
                        // Wrappers such as <is> and its runs are entered to reach their <t>. Both
                        // <v> and <t> are consumed together with their End by elementText, so they
                        // must not change the depth.
                        ++depth;
                    }
                }
            }
            // Skipped only after its content has been consumed, so that the outer loop resumes
            // behind the cell.
            if (col >= caps.maxColumns) continue;
            if (static_cast<int>(row->size()) <= col) {
                // Counts the gaps that resize fills as well: in an empty row a cell in column 2
                // adds 3, and one in column 5 then adds 3 more. A few far-apart cells therefore
                // cannot allocate past the cap unnoticed.
                cells += col + 1 - static_cast<int64_t>(row->size());
                if (cells > caps.maxCells) {
                    throw XlsxRefused("XLSX sheet has more than " + std::to_string(caps.maxCells) + " cells: refused");
                }
                row->resize(static_cast<size_t>(col) + 1);
            }
            XlsxValue& slot = (*row)[static_cast<size_t>(col)];
            // A repeated reference overwrites the earlier cell, so the old text leaves the total
            // before the new one is added.
            textBytes -= static_cast<int64_t>(slot.text.size());
            slot = makeValue(type, value, inlineText, hasValue, shared, caps);
            textBytes += static_cast<int64_t>(slot.text.size());
            if (textBytes > caps.maxSheetTextBytes) {
                throw XlsxRefused("XLSX sheet holds more than " + std::to_string(caps.maxSheetTextBytes / (1024 * 1024)) +
                                  " MiB of cell text: refused");
            }
        }
    }
    return rows;
}

}  // namespace xlsx
