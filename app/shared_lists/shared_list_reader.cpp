// The reading half of CollectionImportService: decode, check, preview and read a shared list.

#include <QUuid>

#include "shared_lists/collection_import_service.h"
#include "shared_lists/curated_yaml.h"
#include "shared_lists/strict_yaml.h"

using strict_yaml::Value;

namespace {

// Builds messages such as "a key of the list must be a text, not an integer (5)". The four texts
// go in with one arg() call, so a "%1" inside the file's own value is not taken for a placeholder.
[[noreturn]] void typeFailure(const QString& what, const QString& expected, const Value& got) {
    throw SharedListError(SharedListError::Kind::Type,
                          QStringLiteral("%1 must be %2, not %3 (%4)").arg(what, expected, got.kindName(), got.textForm()));
}

// A plain text becomes one entry under "default"; a map gives one entry per language in file
// order, its values in text form, so a bare 1984 reads "1984". A missing value or another kind
// gives no entries.
LanguageTexts languageTextsOf(const Value* v) {
    LanguageTexts out;
    if (!v) return out;
    if (v->isText()) {
        out.append({QStringLiteral("default"), v->asText()});
    } else if (v->isMap()) {
        for (const Value::Entry& e : v->entries()) out.append({e.first.textForm(), e.second.textForm()});
    }
    return out;
}

// Items of other kinds are kept in text form: [2024, fiction] gives "2024" and "fiction". Anything
// but a list gives an empty result, not an error.
QStringList textFormsOf(const Value* v) {
    QStringList out;
    if (!v || !v->isList()) return out;
    for (const Value& item : v->items()) out << item.textForm();
    return out;
}

// The preview's choice in a title or description map: "en", "default", else the first value.
// Throws when the map is empty or the chosen value is not a text; none for a chosen null.
std::optional<QString> previewChoice(const Value& map) {
    // front() below needs at least one entry. getPreview turns this throw into its failed preview.
    if (map.entries().empty()) throw std::runtime_error("empty map");
    const Value* chosen = map.find(QStringLiteral("en"));
    if (!chosen) chosen = map.find(QStringLiteral("default"));
    // Entries keep file order, so a map with only "fr" and "de", written in that order, shows the
    // "fr" text.
    if (!chosen) chosen = &map.entries().front().second;
    // A null under "en" ends the search here; "default" is not tried after it.
    if (chosen->isNull()) return std::nullopt;
    if (!chosen->isText()) throw std::runtime_error("not a text");
    return chosen->asText();
}

}  // namespace

// Bytes that are not valid UTF-8 do not fail here; QString puts replacement characters in their
// place.
QString CollectionImportService::decodeSharedListBytes(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

// Returns the first problem as a message, or none. It checks only the outline: single book entries
// are not read, so parseSharedList may still throw on a text that passes here.
std::optional<QString> CollectionImportService::validateYaml(const QString& text) {
    Value doc;
    try {
        doc = curated_yaml::parseDocument(text);
    } catch (const SharedListError& e) {
        return QString::fromUtf8(e.what());
    }
    if (!doc.isMap()) return QStringLiteral("Invalid YAML format");
    // Only the key's presence counts, so a null title passes.
    if (!doc.has(QStringLiteral("title"))) return QStringLiteral("Missing \"title\" field");
    if (!doc.has(QStringLiteral("books"))) return QStringLiteral("Missing \"books\" list");
    try {
        curated_yaml::checkBookCount(*doc.find(QStringLiteral("books")));
    } catch (const SharedListError& e) {
        return QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// Failures do not reach the caller: each throw in the body ends in the catch block, which returns
// a preview marked failed.
SharedListPreview CollectionImportService::getPreview(const QString& text) {
    try {
        const Value doc = curated_yaml::parseDocument(text);
        if (!doc.isMap()) throw std::runtime_error("not a map");
        SharedListPreview p;
        p.title = QStringLiteral("Untitled");
        if (const Value* title = doc.find(QStringLiteral("title"))) {
            // A title that is neither a text nor a map, such as a bare 1984, leaves "Untitled" in
            // place.
            if (title->isText()) p.title = title->asText();
            if (title->isMap()) p.title = previewChoice(*title).value_or(QStringLiteral("Untitled"));
        }
        if (const Value* description = doc.find(QStringLiteral("description"))) {
            if (description->isText()) p.description = description->asText();
            if (description->isMap()) p.description = previewChoice(*description);
        }
        const Value* books = doc.find(QStringLiteral("books"));
        if (books) curated_yaml::checkBookCount(*books);
        // Books that are missing or not a list count as 0 here and do not make the preview fail.
        p.bookCount = books && books->isList() ? int(books->items().size()) : 0;
        // Null is skipped because its text form would show the word "null" as the contributor.
        if (const Value* contributor = doc.find(QStringLiteral("contributor")); contributor && !contributor->isNull()) {
            p.contributor = contributor->textForm();
        }
        return p;
    } catch (...) {
        SharedListPreview failed;
        failed.title = QStringLiteral("Error previewing file");
        failed.failed = true;
        return failed;
    }
}

std::optional<QString> CollectionImportService::safeCoverUrl(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    const QString url = value->trimmed();
    if (!url.toLower().startsWith(QLatin1String("https://"))) return std::nullopt;
    return url;
}

CuratedBook CollectionImportService::withSafeCover(const CuratedBook& book) {
    // The two differ when the address was refused or when trimming changed it, so the copy carries
    // either no cover or the trimmed one.
    const std::optional<QString> safe = safeCoverUrl(book.coverUrl());
    if (safe == book.coverUrl()) return book;
    return book.withCoverUrl(safe);
}

CuratedList CollectionImportService::parseSharedList(const QString& text) {
    const Value doc = curated_yaml::parseDocument(text);
    if (!doc.isMap()) throw SharedListError(SharedListError::Kind::Format, QStringLiteral("Invalid YAML structure"));
    // Keys are checked before any field is read, so one bare number used as a key, such as 2024,
    // fails the whole list.
    for (const Value::Entry& e : doc.entries()) {
        if (!e.first.isText()) typeFailure(QStringLiteral("a key of the list"), QStringLiteral("a text"), e.first);
    }
    CuratedList::Fields f;
    const Value* id = doc.find(QStringLiteral("id"));
    // A missing, null or blank id gets a random UUID, so reading the same text twice gives two
    // ids. A bare 42 becomes "42".
    const QString idText = id && !id->isNull() ? id->textForm().trimmed() : QString();
    f.id = idText.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : idText;
    f.title = languageTextsOf(doc.find(QStringLiteral("title")));
    f.description = languageTextsOf(doc.find(QStringLiteral("description")));
    const Value* cover = doc.find(QStringLiteral("cover_url"));
    f.coverUrl = safeCoverUrl(cover && !cover->isNull() ? std::optional<QString>(cover->textForm()) : std::nullopt);
    if (const Value* contributor = doc.find(QStringLiteral("contributor")); contributor && !contributor->isNull()) {
        f.contributor = contributor->textForm();
    }
    f.tags = textFormsOf(doc.find(QStringLiteral("tags")));
    // Books that are absent or not a list leave the result without books. One entry that
    // bookFromYaml refuses makes the whole read fail.
    if (const Value* books = doc.find(QStringLiteral("books")); books && books->isList()) {
        curated_yaml::checkBookCount(*books);
        int position = 0;
        for (const Value& item : books->items()) f.books.append(withSafeCover(curated_yaml::bookFromYaml(item, position++)));
    }
    f.contentLanguages = textFormsOf(doc.find(QStringLiteral("content_languages")));
    // Set here whatever the file says; a status written in the text is not read.
    f.curationStatus = QStringLiteral("draft");
    return CuratedList(std::move(f));
}
