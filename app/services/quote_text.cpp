// What the quote service makes of a page: the page's plain text, the quote and author found in
// it, and the built-in quotes.

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "services/quote_service.h"

namespace quote_text {

namespace {

// The type is tested first, so a text or comment node doesn't match whatever its name; letter case
// is ignored.
bool isNamed(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE && node->name && xmlStrcasecmp(node->name, BAD_CAST name) == 0;
}

// Searches depth first through the node, its descendants and its following siblings, and returns
// the first match. A null start, as from a document without a root element, gives null.
const xmlNode* findBody(const xmlNode* node) {
    for (const xmlNode* n = node; n; n = n->next) {
        if (isNamed(n, "body")) return n;
        if (const xmlNode* inner = findBody(n->children)) return inner;
    }
    return nullptr;
}

// The text nodes under `node` in document order, leaving out what style and script elements
// hold (their content is code, never prose).
void collectText(const xmlNode* node, QByteArray& out) {
    // Pieces are joined without a separator, so "<p>a</p><p>b</p>" gives "ab". The line breaks
    // that cleanQuoteText relies on are therefore those in the page's own text, not ones implied
    // by tags.
    for (const xmlNode* n = node; n; n = n->next) {
        if (isNamed(n, "style") || isNamed(n, "script")) continue;
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            out += reinterpret_cast<const char*>(n->content);
        }
        if (n->type == XML_ELEMENT_NODE) collectText(n->children, out);
    }
}

// Freeing the document frees its whole tree, so node pointers such as the body are valid only
// while the owning pointer lives.
struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

}  // namespace

}  // namespace quote_text

std::optional<QString> QuoteService::pageBodyText(const QByteArray& html) {
    if (html.isEmpty()) return std::nullopt;
    // Never fetches (no network, no external entities); broken markup is repaired quietly.
    const int flags = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_RECOVER;
    // Input past kMaxPageBytes is ignored, which also keeps the length within the int that libxml2
    // takes. The encoding is stated outright, so the parser doesn't have to guess it from the
    // markup.
    std::unique_ptr<xmlDoc, quote_text::DocFree> doc(
        htmlReadMemory(html.constData(), int(qMin<qsizetype>(html.size(), kMaxPageBytes)), nullptr, "UTF-8", flags));
    if (!doc) return std::nullopt;
    const xmlNode* body = quote_text::findBody(xmlDocGetRootElement(doc.get()));
    if (!body) return std::nullopt;
    QByteArray text;
    // Starts at the body's children, so that the body's own siblings are not walked. The text is
    // copied out before the document is freed.
    quote_text::collectText(body->children, text);
    return QString::fromUtf8(text);
}

// Works in a fixed order: first the author is split off the end, then page labels and a heading
// are removed, and last the outer quotation marks go. The text is trimmed after each cut, because
// the later steps look at its very start or end.
std::pair<QString, QString> QuoteService::cleanQuoteText(const QString& raw, const QString& language) {
    QString t = raw.trimmed();
    QString author;

    if (language == QLatin1String("en")) {
        // Matches a closing pair of tildes: "Be yourself. ~ Oscar Wilde ~" gives the author "Oscar
        // Wilde" and leaves "Be yourself." The name can't contain a tilde itself, so an earlier
        // one in the quote isn't drawn in.
        static const QRegularExpression tildes(QStringLiteral("~\\s*([^~]+)\\s*~$"));
        const QRegularExpressionMatch m = tildes.match(t);
        if (m.hasMatch()) {
            author = m.captured(1).trimmed();
            t = t.left(m.capturedStart()).trimmed();
        }
    }

    if (author.isEmpty()) {
        // Tried in this order, and the first separator that gives an acceptable author wins. A
        // plain hyphen counts only at the start of a line, so hyphenated words are not split.
        const QString separators[] = {QStringLiteral("\n-"), QString(QChar(0x2014)), QString(QChar(0x2013)),
                                      QStringLiteral("~")};
        for (const QString& sep : separators) {
            // Taking the last occurrence keeps earlier dashes inside the quote.
            const qsizetype at = t.lastIndexOf(sep);
            // At least six characters must stand before the separator, and it can't be among the
            // last two. In "Rien ne sert de courir — La Fontaine" the dash is at 23 of 36
            // characters, so it passes and the author is "La Fontaine".
            if (at < 0 || at <= 5 || at >= t.size() - 2) continue;
            const QString candidate = t.mid(at + sep.size()).trimmed();
            // A tail of 100 characters or more is taken for prose rather than a name, and the next
            // separator is tried.
            if (candidate.size() < 100) {
                author = candidate;
                t = t.left(at).trimmed();
                break;
            }
        }
    }

    if (!author.isEmpty()) {
        // German attributions may add the work after a comma: "Goethe, Faust" is cut to "Goethe".
        if (language == QLatin1String("de") && author.contains(u',')) author = author.section(u',', 0, 0).trimmed();
        if (author.contains(u'\n')) author = author.section(u'\n', 0, 0).trimmed();
    } else {
        QStringList lines = t.split(u'\n');
        if (lines.size() >= 2) {
            const QString last = lines.constLast().trimmed();
            // With no separator found, a last line under 50 characters is taken as the author,
            // unless a full stop marks it as a sentence. A single-line text stays whole and gets
            // no author.
            if (last.size() < 50 && !last.endsWith(u'.')) {
                author = last;
                lines.removeLast();
                t = lines.join(u'\n').trimmed();
            }
        }
    }

    const char* labels[] = {"Citation au hasard", "Citation du jour", "modifier", "Frase del día", "Zitat des Tages"};
    // The labels are tried for every language and taken out wherever they stand, not only at the
    // start. They are decoded as UTF-8 because of the accent in the Spanish one.
    for (const char* label : labels) {
        const QString l = QString::fromUtf8(label);
        if (t.startsWith(l)) t = t.mid(l.size()).trimmed();
        t = t.remove(l).trimmed();
    }

    // Without the multiline option "^" matches only the start of the text, and "." stops at a line
    // break, so a heading line goes and the lines below it stay. The label "Citation du jour" is
    // already gone by now.
    static const QRegularExpression citationLine(QStringLiteral("^Citation du .+(\\d{4})?\\s*"));
    t = t.remove(citationLine).trimmed();

    // U+201C is in both sets because it opens an English quotation but closes a German one, as in
    // „Ein Buch“.
    const auto isOpening = [](QChar c) {
        return c == u'"' || c == QChar(0x00AB) || c == QChar(0x201E) || c == QChar(0x201C);
    };
    const auto isClosing = [](QChar c) { return c == u'"' || c == QChar(0x00BB) || c == QChar(0x201C); };
    qsizetype start = 0;
    while (start < t.size() && isOpening(t.at(start))) ++start;
    // The end can't move past the start, so a text made up only of quotation marks becomes empty
    // instead of giving a negative length. Marks inside the text are kept.
    qsizetype end = t.size();
    while (end > start && isClosing(t.at(end - 1))) --end;
    t = t.mid(start, end - start).trimmed();
    return {t, author};
}

const QList<Quote>& QuoteService::fallbackQuotes(const QString& language) {
    struct Row {
        const char* locale;
        const char* text;
        const char* author;
        const char* source;
    };
    // Public-domain works, quoted in the language they were written in.
    static const Row rows[] = {
        {"en", "It is a truth universally acknowledged, that a single man in possession of a good fortune, must be in "
               "want of a wife.",
         "Jane Austen", "Pride and Prejudice"},
        {"en", "It was the best of times, it was the worst of times.", "Charles Dickens", "A Tale of Two Cities"},
        {"en", "Reading is to the mind what exercise is to the body.", "Richard Steele", "The Tatler"},
        {"en", "So we beat on, boats against the current, borne back ceaselessly into the past.", "F. Scott Fitzgerald",
         "The Great Gatsby"},
        {"en", "Hope is the thing with feathers that perches in the soul.", "Emily Dickinson", "Poems"},
        {"fr", "Il faut cultiver notre jardin.", "Voltaire", "Candide"},
        {"fr", "Le cœur a ses raisons que la raison ne connaît point.", "Blaise Pascal", "Pensées"},
        {"fr", "La lecture de tous les bons livres est comme une conversation avec les plus honnêtes gens des siècles "
               "passés.",
         "René Descartes", "Discours de la méthode"},
        {"fr", "Ceux qui vivent, ce sont ceux qui luttent.", "Victor Hugo", "Les Châtiments"},
        {"fr", "Rien ne sert de courir ; il faut partir à point.", "Jean de La Fontaine", "Le Lièvre et la Tortue"},
        {"es", "El que lee mucho y anda mucho, ve mucho y sabe mucho.", "Miguel de Cervantes", "Don Quijote de la Mancha"},
        {"es", "¿Qué es la vida? Un frenesí. ¿Qué es la vida? Una ilusión, una sombra, una ficción.", "Pedro Calderón de la Barca", "La vida es sueño"},
        {"es", "Caminante, no hay camino, se hace camino al andar.", "Antonio Machado", "Campos de Castilla"},
        {"es", "Poderoso caballero es don Dinero.", "Francisco de Quevedo", "Letrillas"},
        {"de", "Es irrt der Mensch, solang er strebt.", "Johann Wolfgang von Goethe", "Faust"},
        {"de", "Der Mensch ist nur da ganz Mensch, wo er spielt.", "Friedrich Schiller",
         "Über die ästhetische Erziehung des Menschen"},
        {"de", "Was mich nicht umbringt, macht mich stärker.", "Friedrich Nietzsche", "Götzen-Dämmerung"},
        {"de", "Ein Buch ist ein Spiegel: wenn ein Affe hineinguckt, so kann kein Apostel heraussehen.",
         "Georg Christoph Lichtenberg", "Sudelbücher"},
    };
    // Built once, on the first call, and constant afterwards, so the returned references stay
    // valid between calls. Rows keep their order within each language, which makes an index from
    // Options::pick repeatable.
    static const QHash<QString, QList<Quote>> byLanguage = [] {
        QHash<QString, QList<Quote>> map;
        for (const Row& r : rows) {
            Quote::Fields f;
            f.text = QString::fromUtf8(r.text);
            f.author = QString::fromUtf8(r.author);
            f.source = QString::fromUtf8(r.source);
            f.locale = QString::fromLatin1(r.locale);
            map[QString::fromLatin1(r.locale)].append(Quote(std::move(f)));
        }
        return map;
    }();
    const auto it = byLanguage.constFind(language);
    // Both branches refer to lists inside the static map, so no temporary is returned. The English
    // rows must stay, as the fallback is dereferenced without a check.
    return it != byLanguage.cend() ? *it : *byLanguage.constFind(QStringLiteral("en"));
}
