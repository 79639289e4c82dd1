#include "screens/contacts/contact_links.h"

#include <QStringList>

#include "models/contact_card.h"

namespace {

// A link whose path is the text as given: what a path cannot hold ('?', '#', '%', blanks,
// control and non-ASCII characters) is percent-encoded, so the text never reaches the query, and
// so is '/', so that it never reads as an authority.
QUrl contactLinkWithPath(const char* scheme, const QString& path, const QByteArray& query) {
    QByteArray encoded = QByteArray(scheme) + ':' + QUrl::toPercentEncoding(path, "!$&'()*+,;=:@");
    if (!query.isEmpty()) encoded += '?' + query;
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

}  // namespace

QByteArray ContactLinks::encodeComponent(const QString& text) { return QUrl::toPercentEncoding(text, "!*'()"); }

QUrl ContactLinks::mailto(const QString& address, const QString& subject, const QString& body) {
    QList<QByteArray> parts;
    if (!subject.isEmpty()) parts << "subject=" + encodeComponent(subject);
    if (!body.isEmpty()) parts << "body=" + encodeComponent(body);
    QByteArray query;
    for (const QByteArray& part : parts) query += (query.isEmpty() ? QByteArray() : QByteArray("&")) + part;
    return contactLinkWithPath("mailto", address, query);
}

QUrl ContactLinks::sms(const QString& phone, const QString& body) {
    return contactLinkWithPath("sms", phone, body.isEmpty() ? QByteArray() : "body=" + encodeComponent(body));
}

std::optional<QUrl> ContactLinks::whatsApp(const ContactCard& card, const QString& message) {
    const std::optional<QString> digits = card.whatsAppNumber();
    if (!digits) return std::nullopt;
    return QUrl::fromEncoded(QByteArray("https://") + kChatHost + '/' + digits->toLatin1() + "?text=" + encodeComponent(message),
                             QUrl::StrictMode);
}

QString ContactLinks::clipboardText(const ContactCard& card) {
    QStringList lines;
    for (const QString* part : {&card.email(), &card.phone(), &card.note()}) {
        if (!part->isEmpty()) lines << *part;
    }
    return lines.join(QLatin1Char('\n'));
}
