/*
 * Builds a shared list as YAML text line by line, with helpers for quoting texts and for turning a
 * name into an id. exportToYaml writes the header comments, the id, the title and the optional
 * fields, then one entry per book in the order given. Names, descriptions and book data pass
 * through quotedYaml and so through escapeYaml, which keeps a quote or line break inside its
 * scalar. sanitizeId serves both the id line and the file name, so the two agree whenever the name
 * yields an id.
 */
#include "shared_lists/collection_export_service.h"

#include "models/collection.h"
#include "models/collection_book.h"

namespace {

QString quotedYaml(const QString& text) { return QLatin1Char('"') + CollectionExportService::escapeYaml(text) + QLatin1Char('"'); }

// Knows lower-case letters only, so the caller lowers the name first. Accents outside these groups
// come back unchanged, and sanitizeId then turns them into a hyphen: "niño" gives "ni-o".
QChar foldedAccent(QChar c) {
    static const QString a = QStringLiteral("àáâãäå");
    static const QString e = QStringLiteral("èéêë");
    static const QString i = QStringLiteral("ìíîï");
    static const QString o = QStringLiteral("òóôõö");
    static const QString u = QStringLiteral("ùúûü");
    if (a.contains(c)) return QLatin1Char('a');
    if (e.contains(c)) return QLatin1Char('e');
    if (i.contains(c)) return QLatin1Char('i');
    if (o.contains(c)) return QLatin1Char('o');
    if (u.contains(c)) return QLatin1Char('u');
    if (c == QChar(0x00E7)) return QLatin1Char('c');
    return c;
}

}  // namespace

QString CollectionExportService::escapeYaml(const QString& text) {
    QString out = text;
    // Backslashes go first. Done later, this would double the ones added by the other
    // replacements, and an escaped quote would end the scalar early.
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    out.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    out.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    out.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return out;
}

// "Été à Paris!" is lowered and folded to "ete-a-paris-", and loses its last hyphen at the end.
// The flag makes one hyphen of a whole run of other characters.
QString CollectionExportService::sanitizeId(const QString& name) {
    QString out;
    bool inRun = false;
    for (const QChar raw : name.toLower()) {
        const QChar c = foldedAccent(raw);
        const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
        if (kept) {
            out.append(c);
            inRun = false;
        } else if (!inRun) {
            out.append(QLatin1Char('-'));
            inRun = true;
        }
    }
    while (out.startsWith(QLatin1Char('-'))) out.remove(0, 1);
    while (out.endsWith(QLatin1Char('-'))) out.chop(1);
    return out;
}

QString CollectionExportService::fileNameFor(const QString& name) {
    const QString id = sanitizeId(name);
    // A name without letters or digits would give a hidden file.
    return (id.isEmpty() ? QStringLiteral("shared-list") : id) + QStringLiteral(".shelvio.yml");
}

QString CollectionExportService::exportStamp(const QDateTime& now) {
    // Times here carry milliseconds only, so the microseconds are always zero and left out.
    return now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString CollectionExportService::exportToYaml(const Collection& collection, const QList<CollectionBook>& books,
                                              const QStringList& contentLanguages, const QString& contributor,
                                              const QDateTime& now) {
    QString out;
    const auto line = [&out](const QString& text) {
        out += text;
        out += QLatin1Char('\n');
    };
    line(QStringLiteral("# Shelvio Curated List"));
    line(QStringLiteral("# Exported: ") + exportStamp(now));
    line(QString());
    line(QStringLiteral("id: ") + sanitizeId(collection.name()));
    line(QStringLiteral("version: 1"));
    line(QString());
    line(QStringLiteral("title: ") + quotedYaml(collection.name()));
    // A missing description and an empty one both leave the field out.
    if (collection.description() && !collection.description()->isEmpty()) {
        line(QStringLiteral("description: ") + quotedYaml(*collection.description()));
    }
    line(QString());
    if (!contributor.isEmpty()) line(QStringLiteral("contributor: ") + quotedYaml(contributor));
    if (!contentLanguages.isEmpty()) {
        QStringList quoted;
        // Each language is quoted by itself: en and fr give ["en", "fr"].
        for (const QString& language : contentLanguages) quoted << quotedYaml(language);
        line(QStringLiteral("content_languages: [") + quoted.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    line(QString());
    line(QStringLiteral("books:"));
    for (const CollectionBook& book : books) {
        // A missing ISBN and one of blanks alone both become empty, which selects the longer entry
        // below.
        const QString isbn = book.isbn() ? book.isbn()->trimmed() : QString();
        QString note = book.title();
        const QString author = book.author() ? book.author()->trimmed() : QString();
        // A blank author adds nothing, so the note is then the title without a trailing dash.
        if (!author.isEmpty()) note += QStringLiteral(" - ") + author;
        line(QStringLiteral("  - isbn: ") + quotedYaml(isbn));
        line(QStringLiteral("    note: ") + quotedYaml(note));
        // A book with an ISBN ends here, with its title and author only in the note.
        if (!isbn.isEmpty()) continue;
        // Nothing to look it up by on the other side: its title and author travel whole.
        line(QStringLiteral("    title: ") + quotedYaml(book.title()));
        // The author text is one list item, even when it names several people.
        if (!author.isEmpty()) line(QStringLiteral("    authors: [") + quotedYaml(author) + QLatin1Char(']'));
    }
    return out;
}
