// The reading half of CollectionImportService: decode, check, preview and read a shared list.

#include <limits>

#include <QUuid>

#include "shared_lists/collection_import_service.h"
#include "shared_lists/strict_yaml.h"

using strict_yaml::Value;

namespace {

[[noreturn]] void typeFailure(const QString& what, const QString& expected, const Value& got) {
    throw SharedListError(SharedListError::Kind::Type,
                          QStringLiteral("%1 must be %2, not %3 (%4)").arg(what, expected, got.kindName(), got.textForm()));
}

// Absent and null alike give none.
std::optional<QString> listOptionalText(const Value& map, const char* key, const QString& where) {
    const Value* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isText()) typeFailure(where + QStringLiteral(" \"%1\"").arg(QLatin1String(key)), QStringLiteral("a text"), *v);
    return v->asText();
}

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

QStringList textFormsOf(const Value* v) {
    QStringList out;
    if (!v || !v->isList()) return out;
    for (const Value& item : v->items()) out << item.textForm();
    return out;
}

CuratedBook bookFromYaml(const Value& item, int position) {
    if (item.isText()) return CuratedBook({.isbn = item.asText()});
    if (!item.isMap()) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("Invalid book format: ") + item.textForm());
    }
    const QString where = QStringLiteral("book %1:").arg(position + 1);
    CuratedBook::Fields f;
    const Value* isbn = item.find(QStringLiteral("isbn"));
    if (!isbn || !isbn->isText()) typeFailure(where + QStringLiteral(" \"isbn\""), QStringLiteral("a text"), isbn ? *isbn : Value());
    f.isbn = isbn->asText();
    f.note = listOptionalText(item, "note", where);
    if (const Value* alt = item.find(QStringLiteral("alt_editions")); alt && !alt->isNull()) {
        if (!alt->isMap()) typeFailure(where + QStringLiteral(" \"alt_editions\""), QStringLiteral("a map"), *alt);
        QList<std::pair<QString, QString>> editions;
        for (const Value::Entry& e : alt->entries()) {
            if (!e.first.isText()) typeFailure(where + QStringLiteral(" a key of \"alt_editions\""), QStringLiteral("a text"), e.first);
            if (!e.second.isText()) {
                typeFailure(where + QStringLiteral(" \"alt_editions\" \"%1\"").arg(e.first.asText()), QStringLiteral("a text"), e.second);
            }
            editions.append({e.first.asText(), e.second.asText()});
        }
        f.altEditions = editions;
    }
    f.publisher = listOptionalText(item, "publisher", where);
    f.publishedDate = listOptionalText(item, "published_date", where);
    f.description = listOptionalText(item, "description", where);
    if (const Value* authors = item.find(QStringLiteral("authors")); authors && !authors->isNull()) {
        if (!authors->isList()) typeFailure(where + QStringLiteral(" \"authors\""), QStringLiteral("a list"), *authors);
        f.authors = textFormsOf(authors);
    }
    if (const Value* pages = item.find(QStringLiteral("page_count")); pages && !pages->isNull()) {
        if (!pages->isInt() || pages->asInt() < std::numeric_limits<int>::min() || pages->asInt() > std::numeric_limits<int>::max()) {
            typeFailure(where + QStringLiteral(" \"page_count\""), QStringLiteral("a whole number"), *pages);
        }
        f.pageCount = int(pages->asInt());
    }
    f.coverUrl = listOptionalText(item, "cover_url", where);
    f.title = listOptionalText(item, "title", where);
    return CuratedBook(std::move(f));
}

// The preview's choice in a title or description map: "en", "default", else the first value.
// Throws when the map is empty or the chosen value is not a text; none for a chosen null.
std::optional<QString> previewChoice(const Value& map) {
    if (map.entries().empty()) throw std::runtime_error("empty map");
    const Value* chosen = map.find(QStringLiteral("en"));
    if (!chosen) chosen = map.find(QStringLiteral("default"));
    if (!chosen) chosen = &map.entries().front().second;
    if (chosen->isNull()) return std::nullopt;
    if (!chosen->isText()) throw std::runtime_error("not a text");
    return chosen->asText();
}

}  // namespace

QString CollectionImportService::decodeSharedListBytes(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    return text;
}

std::optional<QString> CollectionImportService::validateYaml(const QString& text) {
    Value doc;
    try {
        doc = strict_yaml::parse(text);
    } catch (const strict_yaml::ParseError& e) {
        return QStringLiteral("YAML parsing error: ") + QString::fromUtf8(e.what());
    }
    if (!doc.isMap()) return QStringLiteral("Invalid YAML format");
    if (!doc.has(QStringLiteral("title"))) return QStringLiteral("Missing \"title\" field");
    if (!doc.has(QStringLiteral("books"))) return QStringLiteral("Missing \"books\" list");
    return std::nullopt;
}

SharedListPreview CollectionImportService::getPreview(const QString& text) {
    try {
        const Value doc = strict_yaml::parse(text);
        if (!doc.isMap()) throw std::runtime_error("not a map");
        SharedListPreview p;
        p.title = QStringLiteral("Untitled");
        if (const Value* title = doc.find(QStringLiteral("title"))) {
            if (title->isText()) p.title = title->asText();
            if (title->isMap()) p.title = previewChoice(*title).value_or(QStringLiteral("Untitled"));
        }
        if (const Value* description = doc.find(QStringLiteral("description"))) {
            if (description->isText()) p.description = description->asText();
            if (description->isMap()) p.description = previewChoice(*description);
        }
        const Value* books = doc.find(QStringLiteral("books"));
        p.bookCount = books && books->isList() ? int(books->items().size()) : 0;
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
    const std::optional<QString> safe = safeCoverUrl(book.coverUrl());
    if (safe == book.coverUrl()) return book;
    return book.withCoverUrl(safe);
}

CuratedList CollectionImportService::parseSharedList(const QString& text) {
    Value doc;
    try {
        doc = strict_yaml::parse(text);
    } catch (const strict_yaml::ParseError& e) {
        throw SharedListError(SharedListError::Kind::Parse, QStringLiteral("YAML parsing error: ") + QString::fromUtf8(e.what()));
    }
    if (!doc.isMap()) throw SharedListError(SharedListError::Kind::Format, QStringLiteral("Invalid YAML structure"));
    for (const Value::Entry& e : doc.entries()) {
        if (!e.first.isText()) typeFailure(QStringLiteral("a key of the list"), QStringLiteral("a text"), e.first);
    }
    CuratedList::Fields f;
    const Value* id = doc.find(QStringLiteral("id"));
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
    if (const Value* books = doc.find(QStringLiteral("books")); books && books->isList()) {
        int position = 0;
        for (const Value& item : books->items()) f.books.append(withSafeCover(bookFromYaml(item, position++)));
    }
    f.contentLanguages = textFormsOf(doc.find(QStringLiteral("content_languages")));
    f.curationStatus = QStringLiteral("draft");
    return CuratedList(std::move(f));
}
