/*
 * Converts parsed YAML into the list, book and category models, checking the kind of each value it
 * uses. Text goes through parseDocument, which applies the size cap, and the resulting tree goes
 * to listFromYaml or categoryFromYaml. All failures found here are thrown as SharedListError, and
 * the first one ends the conversion, so a single bad book rejects the whole list. Keys that are
 * not asked for are ignored.
 */
#include "shared_lists/curated_yaml.h"

#include <limits>

using strict_yaml::Value;

namespace curated_yaml {

namespace {

// The four texts are filled in by one arg call, so a "%1" inside a value from the file is not
// taken for a placeholder. As this never returns, callers can go on using the checked value
// without an else branch.
[[noreturn]] void typeFailure(const QString& what, const QString& expected, const Value& got) {
    throw SharedListError(SharedListError::Kind::Type,
                          QStringLiteral("%1 must be %2, not %3 (%4)").arg(what, expected, got.kindName(), got.textForm()));
}

[[noreturn]] void missing(const QString& what) {
    throw SharedListError(SharedListError::Kind::Format, QStringLiteral("%1 is missing").arg(what));
}

// Absent and null alike give none; anything else but a text fails.
std::optional<QString> optionalText(const Value& map, const char* key, const QString& where) {
    const Value* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) return std::nullopt;
    if (!v->isText()) typeFailure(where + QStringLiteral(" \"%1\"").arg(QLatin1String(key)), QStringLiteral("a text"), *v);
    return v->asText();
}

// An absent key is reported as missing, but a key with a null value as a wrong type. An empty text
// is accepted.
QString requiredText(const Value& map, const char* key, const QString& where) {
    const Value* v = map.find(QLatin1String(key));
    if (!v) missing(where + QStringLiteral(" \"%1\"").arg(QLatin1String(key)));
    if (!v->isText()) typeFailure(where + QStringLiteral(" \"%1\"").arg(QLatin1String(key)), QStringLiteral("a text"), *v);
    return v->asText();
}

// The text form of each item of an optional list; absent or null: empty.
QStringList optionalTextForms(const Value& map, const char* key, const QString& where) {
    QStringList out;
    const Value* v = map.find(QLatin1String(key));
    if (!v || v->isNull()) return out;
    if (!v->isList()) typeFailure(where + QStringLiteral(" \"%1\"").arg(QLatin1String(key)), QStringLiteral("a list"), *v);
    // The items may be of any kind, as only their text form is kept; the strictness applies to the
    // list itself.
    for (const Value& item : v->items()) out << item.textForm();
    return out;
}

// Keeps the entries in the order of the map. A language key may be of any kind and is taken by its
// text form, but its value must be a text.
LanguageTexts languageMap(const Value& v, const QString& what) {
    LanguageTexts out;
    for (const Value::Entry& e : v.entries()) {
        if (!e.second.isText()) typeFailure(what + QStringLiteral(" \"%1\"").arg(e.first.textForm()), QStringLiteral("a text"), e.second);
        out.append({e.first.textForm(), e.second.asText()});
    }
    return out;
}

// A text becomes the one entry "default"; a map is read as language → text.
LanguageTexts textOrLanguageMap(const Value& map, const char* key) {
    const QString what = QStringLiteral("\"%1\"").arg(QLatin1String(key));
    const Value* v = map.find(QLatin1String(key));
    // Unlike in optionalText, null does not pass as absent here: it is neither a text nor a map
    // and fails as a wrong type.
    if (!v) missing(what);
    if (v->isText()) return {{QStringLiteral("default"), v->asText()}};
    if (!v->isMap()) typeFailure(what, QStringLiteral("a text or a map"), *v);
    return languageMap(*v, what);
}

}  // namespace

Value parseDocument(const QString& text) {
    // Counted in UTF-16 units first so that a huge text is never encoded to be measured.
    if (text.size() > kMaxFileBytes || text.toUtf8().size() > kMaxFileBytes) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("List file too large (more than 1 MiB)"));
    }
    try {
        // The parser's own exception is rewrapped so that callers see one error type, with
        // Kind::Parse setting bad syntax apart from bad content.
        return strict_yaml::parse(text);
    } catch (const strict_yaml::ParseError& e) {
        throw SharedListError(SharedListError::Kind::Parse, QStringLiteral("YAML parsing error: ") + QString::fromUtf8(e.what()));
    }
}

// A value that is not a list passes without complaint, so the caller has to check the kind itself.
// Exactly kMaxBooks entries are still allowed.
void checkBookCount(const Value& books) {
    if (books.isList() && books.items().size() > size_t(kMaxBooks)) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("Too many books (more than %1)").arg(kMaxBooks));
    }
}

CuratedBook bookFromYaml(const Value& item, int position) {
    // The short form: an entry that is just a text is the ISBN, and all other fields stay unset.
    if (item.isText()) return CuratedBook({.isbn = item.asText()});
    if (!item.isMap()) {
        throw SharedListError(SharedListError::Kind::Format, QStringLiteral("Invalid book format: ") + item.textForm());
    }
    // Positions count from 0 but messages from 1, so the first entry is reported as "book 1:".
    const QString where = QStringLiteral("book %1:").arg(position + 1);
    CuratedBook::Fields f;
    const Value* isbn = item.find(QStringLiteral("isbn"));
    // The key is required in the map form, and its absence is reported as a wrong type with an
    // empty Value standing in. An empty text is accepted, which is how an entry known only by its
    // title is written; the import then searches by title.
    if (!isbn || !isbn->isText()) typeFailure(where + QStringLiteral(" \"isbn\""), QStringLiteral("a text"), isbn ? *isbn : Value());
    f.isbn = isbn->asText();
    f.note = optionalText(item, "note", where);
    if (const Value* alt = item.find(QStringLiteral("alt_editions")); alt && !alt->isNull()) {
        if (!alt->isMap()) typeFailure(where + QStringLiteral(" \"alt_editions\""), QStringLiteral("a map"), *alt);
        QList<std::pair<QString, QString>> editions;
        for (const Value::Entry& e : alt->entries()) {
            // Stricter than languageMap: these keys must be texts, not merely have a text form.
            if (!e.first.isText()) typeFailure(where + QStringLiteral(" a key of \"alt_editions\""), QStringLiteral("a text"), e.first);
            if (!e.second.isText()) {
                typeFailure(where + QStringLiteral(" \"alt_editions\" \"%1\"").arg(e.first.asText()), QStringLiteral("a text"), e.second);
            }
            editions.append({e.first.asText(), e.second.asText()});
        }
        f.altEditions = editions;
    }
    f.publisher = optionalText(item, "publisher", where);
    f.publishedDate = optionalText(item, "published_date", where);
    f.description = optionalText(item, "description", where);
    if (const Value* authors = item.find(QStringLiteral("authors")); authors && !authors->isNull()) {
        if (!authors->isList()) typeFailure(where + QStringLiteral(" \"authors\""), QStringLiteral("a list"), *authors);
        QStringList names;
        // Names are taken by their text form, whatever their kind. An empty list is kept as
        // present but empty, which the import treats as no authors.
        for (const Value& a : authors->items()) names << a.textForm();
        f.authors = names;
    }
    if (const Value* pages = item.find(QStringLiteral("page_count")); pages && !pages->isNull()) {
        // The range is checked before the value is narrowed to int. With a 32-bit int, 3000000000
        // exceeds 2147483647 and is refused instead of turning into some other number.
        if (!pages->isInt() || pages->asInt() < std::numeric_limits<int>::min() || pages->asInt() > std::numeric_limits<int>::max()) {
            typeFailure(where + QStringLiteral(" \"page_count\""), QStringLiteral("a whole number"), *pages);
        }
        f.pageCount = int(pages->asInt());
    }
    f.coverUrl = optionalText(item, "cover_url", where);
    f.title = optionalText(item, "title", where);
    return CuratedBook(std::move(f));
}

CuratedList listFromYaml(const Value& map) {
    if (!map.isMap()) typeFailure(QStringLiteral("the list"), QStringLiteral("a map"), map);
    const QString where = QStringLiteral("the list");
    CuratedList::Fields f;
    f.id = requiredText(map, "id", where);
    // The version may be left out but must be an integer when given, and a null fails too. It is
    // only checked; its value is not kept.
    if (const Value* version = map.find(QStringLiteral("version")); version && !version->isInt()) {
        typeFailure(QStringLiteral("\"version\""), QStringLiteral("an integer"), *version);
    }
    f.title = textOrLanguageMap(map, "title");
    // Required just like the title: a list without a description is refused.
    f.description = textOrLanguageMap(map, "description");
    const Value* books = map.find(QStringLiteral("books"));
    if (!books) missing(QStringLiteral("\"books\""));
    if (!books->isList()) typeFailure(QStringLiteral("\"books\""), QStringLiteral("a list"), *books);
    // Comes after the kind check it relies on and before the loop, so an overlong list is refused
    // before any book is converted.
    checkBookCount(*books);
    int position = 0;
    for (const Value& item : books->items()) f.books.append(bookFromYaml(item, position++));
    f.tags = optionalTextForms(map, "tags", where);
    f.contentLanguages = optionalTextForms(map, "content_languages", where);
    f.coverUrl = optionalText(map, "cover_url", where);
    f.contributor = optionalText(map, "contributor", where);
    const Value* status = map.find(QStringLiteral("curation_status"));
    // Never fails: whatever is not "reviewed" once trimmed becomes "draft", including an absent
    // key. Case counts, so "Reviewed" gives "draft".
    f.curationStatus = status && status->textForm().trimmed() == QLatin1String("reviewed") ? QStringLiteral("reviewed")
                                                                                           : QStringLiteral("draft");
    return CuratedList(std::move(f));
}

CuratedCategory categoryFromYaml(const Value& map) {
    if (!map.isMap()) typeFailure(QStringLiteral("a category"), QStringLiteral("a map"), map);
    const QString where = QStringLiteral("the category");
    CuratedCategory::Fields f;
    f.id = requiredText(map, "id", where);
    const Value* title = map.find(QStringLiteral("title"));
    if (!title) missing(QStringLiteral("the category \"title\""));
    // Only a map will do here, whereas a list's title may also be a plain text.
    if (!title->isMap()) typeFailure(QStringLiteral("the category \"title\""), QStringLiteral("a map"), *title);
    f.title = languageMap(*title, QStringLiteral("the category \"title\""));
    // Without an icon in the file, the default of Fields stays in place.
    if (const std::optional<QString> icon = optionalText(map, "icon", where)) f.icon = *icon;
    const Value* lists = map.find(QStringLiteral("lists"));
    if (!lists) missing(QStringLiteral("the category \"lists\""));
    if (!lists->isList()) typeFailure(QStringLiteral("the category \"lists\""), QStringLiteral("a list"), *lists);
    // These texts are the names CuratedListsService looks for as "<id>.yml", so they must match
    // the file names.
    for (const Value& item : lists->items()) f.lists << item.textForm();
    return CuratedCategory(std::move(f));
}

}  // namespace curated_yaml
