/*
 * Cleans, stores and checks a small contact card of email, phone and note. Encoded cards are JSON
 * objects marked by a "v" key; decoding also accepts plain text, which is sorted into one of the
 * three fields. Both decoding paths pass through the sanitisers, and the plain-text path uses the
 * card's own sendability checks to choose the field. Encoding shortens only the note when the text
 * is too long.
 */
#include "contact_card.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include "utils/bounded_json.h"

namespace {

const QRegularExpression& htmlTag() {
    static const QRegularExpression re(QStringLiteral("<[^>]*>"));
    return re;
}
const QRegularExpression& controlChars() {
    // Tab, line feed and carriage return are left out of the class, so a note keeps its line
    // breaks.
    static const QRegularExpression re(QStringLiteral("[\\x{00}-\\x{08}\\x{0B}\\x{0C}\\x{0E}-\\x{1F}\\x{7F}]"));
    return re;
}
const QRegularExpression& blank() {
    static const QRegularExpression re(QStringLiteral("\\s"));
    return re;
}
const QRegularExpression& nonDigit() {
    static const QRegularExpression re(QStringLiteral("[^0-9]"));
    return re;
}
const QRegularExpression& phoneShape() {
    // Spaces are not allowed for here because fromLegacy() tests only text without blanks.
    static const QRegularExpression re(QStringLiteral("^\\+?[0-9().-]+$"));
    return re;
}

// JSON string escaping: quotes, backslashes and control characters; every other character as is.
QString quoted(const QString& text) {
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"': out += QStringLiteral("\\\""); break;
            case '\\': out += QStringLiteral("\\\\"); break;
            case '\b': out += QStringLiteral("\\b"); break;
            case '\f': out += QStringLiteral("\\f"); break;
            case '\n': out += QStringLiteral("\\n"); break;
            case '\r': out += QStringLiteral("\\r"); break;
            case '\t': out += QStringLiteral("\\t"); break;
            default:
                if (c.unicode() < 0x20) {
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
        }
    }
    return out + QLatin1Char('"');
}

}  // namespace

QString ContactCard::sanitizeStrict(const QString& text, int max) {
    QString out = text;
    out.remove(htmlTag()).remove(controlChars()).remove(blank());
    // Cut last, so that removed tags and blanks do not use up the allowed length.
    return out.left(max);
}

QString ContactCard::sanitizeNote(const QString& text) {
    QString out = text;
    out.remove(htmlTag()).remove(controlChars());
    // Unlike the strict form, blanks inside the note stay; only those at its ends go.
    return out.trimmed().left(kMaxNote);
}

ContactCard ContactCard::sanitized(const QString& email, const QString& phone, const QString& note) {
    return ContactCard(sanitizeStrict(email, kMaxEmail), sanitizeStrict(phone, kMaxPhone), sanitizeNote(note));
}

ContactCard ContactCard::fromLegacy(const QString& text) {
    if (!text.contains(blank())) {
        const ContactCard byEmail = sanitized(text);
        if (byEmail.canSendEmail()) return byEmail;
        const ContactCard byPhone = sanitized({}, text);
        // The raw text must look like a phone number too: "room12345" has enough digits for
        // canSendMessage() but fails the shape and becomes a note.
        if (phoneShape().match(text).hasMatch() && byPhone.canSendMessage()) return byPhone;
    }
    return ContactCard({}, {}, sanitizeNote(text));
}

ContactCard ContactCard::decode(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.startsWith(QLatin1Char('{'))) {
        QJsonParseError error{};
        const QJsonDocument doc = parseBoundedJson(trimmed.toUtf8(), &error);
        // A parse failure is not an error here: the text falls through to the plain-text reading.
        if (error.error == QJsonParseError::NoError && doc.isObject()) {
            const QJsonObject obj = doc.object();
            const QJsonValue v = obj.value(QStringLiteral("v"));
            // Only the presence of "v" is tested, not its value. An object without it is treated
            // as plain text.
            if (!v.isUndefined() && !v.isNull()) {
                const auto text = [&](const char* key) {
                    const QJsonValue value = obj.value(QLatin1String(key));
                    // A field of another type counts as empty and does not spoil the rest of the
                    // card.
                    return value.isString() ? value.toString() : QString();
                };
                return sanitized(text("email"), text("phone"), text("note"));
            }
        }
    }
    return fromLegacy(trimmed);
}

QString ContactCard::encodeOf(const ContactCard& card) {
    QString out = QStringLiteral("{\"v\":1");
    if (!card._email.isEmpty()) out += QStringLiteral(",\"email\":") + quoted(card._email);
    if (!card._phone.isEmpty()) out += QStringLiteral(",\"phone\":") + quoted(card._phone);
    if (!card._note.isEmpty()) out += QStringLiteral(",\"note\":") + quoted(card._note);
    return out + QLatin1Char('}');
}

QString ContactCard::encode(const ContactCard& card) {
    // An empty card becomes an empty text, which decode() turns back into an empty card.
    if (!card.isNotEmpty()) return {};
    ContactCard current = card;
    QString text = encodeOf(current);
    while (text.size() > kMaxEncoded && !current._note.isEmpty()) {
        const qsizetype excess = text.size() - kMaxEncoded;
        // Each note character takes at least one encoded character, so dropping as many as the
        // excess is enough: 30 over with a note of 100 keeps 70. Escaped characters shrink the
        // text further. If nothing would remain, the note is emptied, which ends the loop even
        // when email and phone alone exceed the limit.
        const qsizetype keep = current._note.size() - excess;
        current = ContactCard(current._email, current._phone, keep > 0 ? current._note.left(keep) : QString());
        text = encodeOf(current);
    }
    return text;
}

ContactCard ContactCard::copyWith(const Changes& changes) const {
    // An absent change keeps the present value; an empty string replaces it.
    return ContactCard(changes.email.value_or(_email), changes.phone.value_or(_phone), changes.note.value_or(_note));
}

bool ContactCard::isNotEmpty() const { return !_email.isEmpty() || !_phone.isEmpty() || !_note.isEmpty(); }

bool ContactCard::isActionable() const { return !_email.isEmpty() || !_phone.isEmpty(); }

bool ContactCard::canSendEmail() const {
    if (_email.isEmpty() || _email.size() > kMaxEmail) return false;
    for (const QChar c : QStringLiteral(",;&<>\"")) {
        if (_email.contains(c)) return false;
    }
    const QStringList parts = _email.split(QLatin1Char('@'));
    if (parts.size() != 2 || parts[0].isEmpty()) return false;
    const QString& domain = parts[1];
    return domain.size() >= 3 && domain.contains(QLatin1Char('.')) && !domain.startsWith(QLatin1Char('.')) &&
           !domain.endsWith(QLatin1Char('.'));
}

bool ContactCard::canSendMessage() const {
    QString digits = _phone;
    digits.remove(nonDigit());
    // Punctuation is not counted; at least five digits are needed.
    return digits.size() > 4;
}

std::optional<QString> ContactCard::whatsAppNumber() const {
    // Only a number with a leading "+" qualifies, and the result drops that sign: "+33612345678"
    // gives "33612345678".
    if (!_phone.startsWith(QLatin1Char('+'))) return std::nullopt;
    QString digits = _phone;
    digits.remove(nonDigit());
    if (digits.size() < 8) return std::nullopt;
    return digits;
}

QString ContactCard::toString() const {
    // The note appears only by its length, while email and phone are printed in full.
    return QStringLiteral("ContactCard(email: %1, phone: %2, note: %3 chars)").arg(_email, _phone).arg(_note.size());
}
