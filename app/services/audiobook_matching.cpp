/*
 * Picks the entry that fits a book's title from the answers of three audiobook sources and turns
 * it into an AudioResource. For the feed and the litteratureaudio posts, both titles go through
 * normalizeForComparison and then isTitleMatch; for the archive, the query does the filtering and
 * the first document is taken. The resource builders then read the chosen JSON. An absent field
 * becomes an empty optional or a fallback, while a field read through the opt helpers with the
 * wrong kind throws KindError, so callers must be ready for both. Nothing here touches the
 * network, and the only shared state is constant tables and patterns.
 */
#include "services/audiobook_matching.h"

#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace audiobook_matching {

namespace {

// Position i here pairs with position i in diacriticsTo, so an edit must change both texts and
// keep their lengths equal. The doubled Õ, for instance, has its own extra O over there.
const QString& diacriticsFrom() {
    static const QString s = QStringLiteral("ÀÁÂÃÄÅàáâãäåÒÓÔÕÕÖØòóôõöøÈÉÊËèéêëðÇçÐÌÍÎÏìíîïÙÚÛÜùúûüÑñŠšŸÿýŽž");
    return s;
}
const QString& diacriticsTo() {
    static const QString s = QStringLiteral("AAAAAAaaaaaaOOOOOOOooooooEEEEeeeeeCcDIIIIiiiiUUUUuuuuNnSsYyyZz");
    return s;
}

// A JSON null is treated like a missing key throughout this code.
bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// A field listed as text: absent stays absent, another kind is a format error.
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) throw KindError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return v.toString();
}

// Absent gives an empty object instead of nullopt, so lookups can be chained: reading "rendered"
// from a missing "title" simply finds nothing.
QJsonObject optObject(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v)) return {};
    if (!v.isObject()) throw KindError(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
    return v.toObject();
}

std::optional<QJsonArray> optList(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (isAbsent(v)) return std::nullopt;
    if (!v.isArray()) throw KindError(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
    return v.toArray();
}

// The round trip through qint64 drops a fraction, so the comparison accepts 12.0 as 12 and refuses
// 12.5.
std::optional<int> wholeNumber(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    if (d != double(qint64(d))) return std::nullopt;
    return int(qint64(d));
}

// The pattern refuses signs, which toLongLong alone would accept: "-5" and "+5" give nothing. A
// run of digits too long for qint64 also gives nothing.
std::optional<qint64> digits(const QString& text) {
    static const QRegularExpression allDigits(QStringLiteral("^[0-9]+$"));
    if (!allDigits.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return n;
}

// An unreadable part counts as 0 rather than spoiling the whole time: "1:xx" still gives 60
// seconds.
int partValue(const QString& part) {
    bool ok = false;
    const int n = part.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Three parts are hours, minutes and seconds, two are minutes and seconds: "1:02:03" gives 3723
// and "12:30" gives 750. Parts are not limited to 59, so "90:00" gives 5400. Any other number of
// parts gives nothing.
std::optional<int> clockSeconds(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 3) return partValue(parts[0]) * 3600 + partValue(parts[1]) * 60 + partValue(parts[2]);
    if (parts.size() == 2) return partValue(parts[0]) * 60 + partValue(parts[1]);
    return std::nullopt;
}

// Words of one or two characters, such as "de" or "of", are dropped so that they cannot make two
// titles look alike. A repeated word counts once.
QSet<QString> wordSet(const QString& text) {
    QSet<QString> words;
    for (const QString& w : text.split(QLatin1Char(' '))) {
        if (w.size() > 2) words.insert(w);
    }
    return words;
}


}  // namespace

// The article must be followed by a blank, so "The Odyssey" becomes "Odyssey" while "Theatre"
// stays whole. Case and accents are kept, unlike in normalizeForComparison.
QString normalizeTitle(const QString& title) {
    static const QRegularExpression article(QStringLiteral("^(the|a|an|le|la|les|un|une|des)\\s+"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString t = title;
    t.remove(article);
    return t.trimmed();
}

// Replaces one character by one, so the length never changes; characters outside the table stay as
// they are.
QString removeDiacritics(const QString& text) {
    QString out = text;
    const QString& from = diacriticsFrom();
    const QString& to = diacriticsTo();
    for (QChar& c : out) {
        const qsizetype i = from.indexOf(c);
        if (i >= 0) c = to.at(i);
    }
    return out;
}

// Gives the form that isTitleMatch expects: "L'Étranger !" becomes "etranger". At most one prefix
// from the list is cut, because the loop stops at the first hit.
QString normalizeForComparison(const QString& text) {
    static const QString articles[] = {QStringLiteral("the"), QStringLiteral("a"),   QStringLiteral("an"),
                                       QStringLiteral("le"),  QStringLiteral("la"),  QStringLiteral("les"),
                                       QStringLiteral("un"),  QStringLiteral("une"), QStringLiteral("des"),
                                       QStringLiteral("l'")};
    // Both steps must come first: the prefixes are in lower case without accents, and the filter
    // further down blanks every letter outside a-z, which would turn "étranger" into "tranger".
    QString t = removeDiacritics(text.toLower());
    for (const QString& a : articles) {
        if (t.startsWith(a)) {
            qsizetype end = a.size();
            while (end < t.size() && t.at(end).isSpace()) ++end;
            t = t.mid(end);
            break;
        }
    }
    // Other characters become blanks instead of vanishing, so "peter-pan" yields two words;
    // simplified() then merges runs of blanks and trims the ends.
    for (QChar& c : t) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || c.isSpace();
        if (!keep) c = QLatin1Char(' ');
    }
    return t.simplified();
}

// Expects both titles already normalized. The order of arguments matters, because the word test
// measures against the words of a; the callers here pass the wanted title first.
bool isTitleMatch(const QString& a, const QString& b) {
    if (a == b) return true;
    // A title inside the other matches when it makes up at least 70% of its length: "comte de
    // monte cristo" has 21 characters and "comte de monte cristo 1" has 23, and 21 is above 16.1.
    if (a.contains(b) && b.size() >= 0.7 * a.size()) return true;
    if (b.contains(a) && a.size() >= 0.7 * b.size()) return true;
    const QSet<QString> wa = wordSet(a);
    const QSet<QString> wb = wordSet(b);
    // Without this check a title made only of short words would have an empty set, and the last
    // line would compare 0 with 0 and match anything.
    if (wa.isEmpty() || wb.isEmpty()) return false;
    const QSet<QString> inter = QSet<QString>(wa).intersect(wb);
    // With three or more words, half of them must be shared, and the shared ones must be 40% of
    // all words in both titles. For {comte, monte, cristo}, a title adding two words gives 3/5 and
    // matches; one adding five gives 3/8 and does not.
    if (wa.size() > 2) {
        const QSet<QString> uni = QSet<QString>(wa).unite(wb);
        return double(inter.size()) / wa.size() >= 0.5 && double(inter.size()) / uni.size() >= 0.4;
    }
    // With one or two words, all must occur in the other title: "germinal" matches "germinal tome
    // 1" here, although it is too short for the 70% test.
    return inter.size() == wa.size();
}

QString extractLastName(const QString& author) {
    const qsizetype blank = author.lastIndexOf(QLatin1Char(' '));
    return blank < 0 ? author : author.mid(blank + 1);
}

// Lets ids be read whether the source sends them as numbers or as text. Absent values give an
// empty text, which hasAudio relies on.
QString textForm(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null: return {};
    case QJsonValue::String: return value.toString();
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // Whole numbers are written as integers because QString::number on a double keeps six
        // significant digits: 1234567 would become "1.23457e+06".
        if (const std::optional<int> n = wholeNumber(value)) return QString::number(*n);
        return QString::number(value.toDouble());
    }
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Never fails: a text that clockSeconds cannot split gives 0.
int parseClockText(const QString& text) { return clockSeconds(text).value_or(0); }

// Takes seconds as a number or as digits in a text; a clock form such as "1:02:03" gives nothing.
std::optional<int> parseLibriVoxDuration(const QJsonValue& value) {
    if (const std::optional<int> n = wholeNumber(value)) return n;
    if (value.isString()) {
        if (const std::optional<qint64> n = digits(value.toString())) return int(*n);
    }
    return std::nullopt;
}

// Negative and fractional numbers are refused. The division drops the rest, so 3723999 ms gives
// 3723 seconds.
std::optional<int> parseDurationMs(const QJsonValue& value) {
    std::optional<qint64> ms;
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d >= 0 && d == double(qint64(d))) ms = qint64(d);
    } else if (value.isString()) {
        ms = digits(value.toString());
    }
    if (!ms) return std::nullopt;
    return int(*ms / 1000);
}

// Only a text in clock form is read; a JSON number gives nothing.
std::optional<int> parseArchiveRuntime(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return clockSeconds(value.toString());
}

// The result is always in lower case, since chooseFeedBook compares it with a lower-cased
// language. An unknown code or a full name passes through, so "French" gives "french".
QString feedLanguageName(const QString& language) {
    static const QHash<QString, QString> names{
        {QStringLiteral("fr"), QStringLiteral("french")},     {QStringLiteral("en"), QStringLiteral("english")},
        {QStringLiteral("es"), QStringLiteral("spanish")},    {QStringLiteral("de"), QStringLiteral("german")},
        {QStringLiteral("it"), QStringLiteral("italian")},    {QStringLiteral("pt"), QStringLiteral("portuguese")},
        {QStringLiteral("nl"), QStringLiteral("dutch")},      {QStringLiteral("ru"), QStringLiteral("russian")},
        {QStringLiteral("zh"), QStringLiteral("chinese")},    {QStringLiteral("ja"), QStringLiteral("japanese")},
    };
    const QString lower = language.toLower();
    return names.value(lower, lower);
}

// Capitalised names for the archive query. An unknown code comes back exactly as given.
QString archiveLanguageName(const QString& code) {
    static const QHash<QString, QString> names{
        {QStringLiteral("fr"), QStringLiteral("French")},     {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},    {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("it"), QStringLiteral("Italian")},    {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("nl"), QStringLiteral("Dutch")},      {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},    {QStringLiteral("ja"), QStringLiteral("Japanese")},
    };
    return names.value(code.toLower(), code);
}

// The first fitting book in feed order wins. An empty body, one that is not a JSON object, or a
// missing or empty list gives nullopt, but a "books" value that is not a list throws.
std::optional<QJsonObject> chooseFeedBook(const QByteArray& body, const QString& title, const std::optional<QString>& language) {
    if (body.trimmed().isEmpty()) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const std::optional<QJsonArray> books = optList(doc.object(), "books");
    if (!books || books->isEmpty()) return std::nullopt;
    const QString wanted = normalizeForComparison(title);
    const bool byLanguage = language && !language->isEmpty();
    const QString languageName = byLanguage ? feedLanguageName(*language) : QString();
    for (const QJsonValue& entry : *books) {
        if (!entry.isObject()) continue;
        const QJsonObject book = entry.toObject();
        if (byLanguage) {
            const QString bookLanguage = optText(book, "language").value_or(QString()).toLower();
            // Containment is tested both ways so that longer and shorter names of a language still
            // meet. A book without a language is kept, because every text contains the empty one.
            if (!bookLanguage.contains(languageName) && !languageName.contains(bookLanguage)) continue;
        }
        if (isTitleMatch(wanted, normalizeForComparison(optText(book, "title").value_or(QString())))) return book;
    }
    return std::nullopt;
}

AudioResource feedResource(const QJsonObject& book, const QString& bookId, const QString& title,
                           const QList<AudioChapter>& chapters, const QDateTime& now) {
    AudioResource r;
    r.bookId = bookId;
    r.source = AudioSource::librivox;
    r.sourceId = textForm(book.value(QLatin1String("id")));
    r.title = optText(book, "title").value_or(title);
    r.language = optText(book, "language");
    r.durationSeconds = parseLibriVoxDuration(book.value(QLatin1String("totaltimesecs")));
    r.rssUrl = optText(book, "url_rss");
    // Chapters are used only when the book names a feed address; the first chapter's address then
    // serves as the stream.
    if (r.rssUrl && !r.rssUrl->isEmpty()) {
        r.chapters = chapters;
        if (!chapters.isEmpty()) r.streamUrl = chapters.first().url;
    }
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

// Reads the feed with patterns, not an XML parser. The lazy groups stop at the first closing tag,
// so each match covers one item.
QList<AudioChapter> parseRssChapters(const QString& rss) {
    static const QRegularExpression item(QStringLiteral("<item>(.*?)</item>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression titleTag(QStringLiteral("<title>(.*?)</title>"), QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression enclosure(QStringLiteral("<enclosure url=\"([^\"]*)\""));
    static const QRegularExpression durationTag(QStringLiteral("<itunes:duration>(.*?)</itunes:duration>"),
                                                QRegularExpression::DotMatchesEverythingOption);
    QList<AudioChapter> chapters;
    QRegularExpressionMatchIterator it = item.globalMatch(rss);
    while (it.hasNext()) {
        const QString body = it.next().captured(1);
        const QRegularExpressionMatch url = enclosure.match(body);
        // An item without an enclosure has nothing to play and is skipped before numbering. As n
        // is the count of chapters kept so far, ids and indexes run from 0 without gaps.
        if (!url.hasMatch()) continue;
        const int n = int(chapters.size());
        const QRegularExpressionMatch t = titleTag.match(body);
        QString chapterTitle = t.hasMatch() ? t.captured(1) : QStringLiteral("Chapter %1").arg(n + 1);
        chapterTitle.remove(QStringLiteral("<![CDATA[")).remove(QStringLiteral("]]>"));
        AudioChapter c;
        c.id = QStringLiteral("ch_%1").arg(n);
        c.title = chapterTitle.trimmed();
        c.url = url.captured(1);
        const QRegularExpressionMatch d = durationTag.match(body);
        c.durationSeconds = d.hasMatch() ? parseClockText(d.captured(1)) : 0;
        c.index = n;
        chapters.append(c);
    }
    return chapters;
}

namespace {

bool hasAudio(const QJsonObject& post) {
    const QJsonObject meta = optObject(post, "meta");
    return !textForm(meta.value(QLatin1String("stream"))).isEmpty() || !textForm(meta.value(QLatin1String("download_url"))).isEmpty();
}

QString renderedTitle(const QJsonObject& post) { return optText(optObject(post, "title"), "rendered").value_or(QString()); }

}  // namespace

// Searches twice, so that a matching post with audio wins even when a matching post without audio
// stands before it.
std::optional<QJsonObject> findBestLitteratureMatch(const QJsonArray& posts, const QString& title) {
    const QString wanted = normalizeForComparison(title);
    for (const QJsonValue& entry : posts) {
        if (!entry.isObject()) continue;
        const QJsonObject post = entry.toObject();
        if (hasAudio(post) && isTitleMatch(wanted, normalizeForComparison(renderedTitle(post)))) return post;
    }
    // Reached only when no matching post has audio; the post returned here may lead to a resource
    // without a stream.
    for (const QJsonValue& entry : posts) {
        if (!entry.isObject()) continue;
        const QJsonObject post = entry.toObject();
        if (isTitleMatch(wanted, normalizeForComparison(renderedTitle(post)))) return post;
    }
    return std::nullopt;
}

AudioResource litteratureResource(const QJsonObject& post, const QString& bookId, const QString& title, const QDateTime& now) {
    const QJsonObject meta = optObject(post, "meta");
    AudioResource r;
    r.bookId = bookId;
    r.source = AudioSource::litteratureaudio;
    r.sourceId = textForm(post.value(QLatin1String("id")));
    r.title = optText(optObject(post, "title"), "rendered").value_or(title);
    r.language = QStringLiteral("French");
    r.durationSeconds = parseDurationMs(meta.value(QLatin1String("duration")));
    // The first address that is not empty wins, in this order. The last key is taken even when
    // empty, so streamUrl can be an empty text as well as unset.
    for (const char* key : {"stream", "download_url", "stream_url"}) {
        const std::optional<QString> address = optText(meta, key);
        if (address && (!address->isEmpty() || qstrcmp(key, "stream_url") == 0)) {
            r.streamUrl = address;
            break;
        }
    }
    const std::optional<QJsonArray> items = optList(meta, "items");
    if (items && !items->isEmpty()) {
        QList<AudioChapter> chapters;
        for (int p = 0; p < items->size(); ++p) {
            const QString text = textForm(items->at(p));
            // Splits at the first colon only: "12:Partie 1: Le départ" gives id "12" and title
            // "Partie 1: Le départ". Without a colon the whole text is the id and the title is
            // numbered from 1.
            const qsizetype colon = text.indexOf(QLatin1Char(':'));
            AudioChapter c;
            c.id = colon < 0 ? text : text.left(colon);
            c.title = colon < 0 ? QStringLiteral("Chapitre %1").arg(p + 1) : text.mid(colon + 1);
            c.index = p;
            chapters.append(c);
        }
        r.chapters = chapters;
    }
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

// Keeps a title from being read as query syntax: "War: AND Peace" becomes "War\: and Peace". Each
// source character is visited once, so added backslashes are not escaped again.
QString escapeArchiveTerm(const QString& text) {
    static const QString specials = QStringLiteral("+-&|!(){}[]^\"~*?:\\/");
    static const QRegularExpression operatorWord(QStringLiteral("\\b(AND|OR|NOT)\\b"));
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (specials.contains(c)) out += QLatin1Char('\\');
        out += c;
    }
    // The archive's search ignores case, so the lower-cased word still finds the same titles.
    QString result;
    // Copies the text between operator words unchanged and lowers only the words themselves; the
    // word boundaries leave "ANDROID" alone.
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = operatorWord.globalMatch(out);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += out.mid(last, m.capturedStart() - last) + m.captured(1).toLower();
        last = m.capturedEnd();
    }
    result += out.mid(last);
    return result;
}

// For "Germinal", "Zola" and "fr" this gives title:(Germinal) AND mediatype:audio AND
// creator:(Zola) AND language:(French). Terms are escaped before joining, so the AND and OR added
// here keep their meaning as operators.
QString archiveQuery(const QString& title, const std::optional<QString>& author, const QStringList& languages) {
    QStringList clauses{QStringLiteral("title:(") + escapeArchiveTerm(title) + QLatin1Char(')'), QStringLiteral("mediatype:audio")};
    if (author && !author->isEmpty()) clauses.append(QStringLiteral("creator:(") + escapeArchiveTerm(*author) + QLatin1Char(')'));
    if (!languages.isEmpty()) {
        QStringList names;
        for (const QString& code : languages) names.append(escapeArchiveTerm(archiveLanguageName(code)));
        clauses.append(QStringLiteral("language:(") + names.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    return clauses.join(QStringLiteral(" AND "));
}

// Takes the first document without comparing its title. A document without an identifier gives
// nullopt, since both the source id and the address are built from it.
std::optional<AudioResource> archiveResource(const QByteArray& body, const QString& bookId, const QString& title,
                                             const QString& archiveBase, const QDateTime& now) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) return std::nullopt;
    const std::optional<QJsonArray> docs = optList(optObject(doc.object(), "response"), "docs");
    if (!docs || docs->isEmpty()) return std::nullopt;
    if (!docs->first().isObject()) throw KindError(QStringLiteral("the first document is not an object"));
    const QJsonObject first = docs->first().toObject();
    const std::optional<QString> identifier = optText(first, "identifier");
    if (!identifier) return std::nullopt;
    AudioResource r;
    r.bookId = bookId;
    r.source = AudioSource::archive;
    r.sourceId = *identifier;
    r.title = optText(first, "title").value_or(title);
    const QJsonValue language = first.value(QLatin1String("language"));
    // The language may come as a list or as a single value; the first of a list is used, and an
    // empty list leaves it unset.
    if (language.isArray()) {
        if (!language.toArray().isEmpty()) r.language = textForm(language.toArray().first());
    } else if (!isAbsent(language)) {
        r.language = textForm(language);
    }
    r.durationSeconds = parseArchiveRuntime(first.value(QLatin1String("runtime")));
    // One path segment, whatever the identifier holds.
    r.streamUrl = archiveBase + QStringLiteral("/details/") + QString::fromLatin1(QUrl::toPercentEncoding(*identifier));
    r.narrator = optText(first, "creator");
    r.createdAt = now;
    r.updatedAt = now;
    return r;
}

// StrictMode refuses malformed addresses instead of repairing them. A relative path or a file
// address fails too, as it lacks a host or has another scheme.
bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

}  // namespace audiobook_matching
