#pragma once

// The links handed to other applications to reach a contact: a mail, a text message, a chat.
// Every part a peer supplies is percent-encoded inside its own component, so an address such as
// "x?bcc=y@example.org" stays one address and can never add a header or a query key.

#include <optional>

#include <QString>
#include <QUrl>

class ContactCard;

class ContactLinks final {
public:
    ContactLinks() = delete;

    // The host of the click-to-chat links.
    static constexpr const char* kChatHost = "wa.me";

    // "mailto:<address>[?subject=…][&body=…]", each query part only when its text is not empty.
    static QUrl mailto(const QString& address, const QString& subject = {}, const QString& body = {});
    // "sms:<phone>[?body=…]".
    static QUrl sms(const QString& phone, const QString& body = {});
    // "https://<chat host>/<digits>?text=…" for an international number, else nothing.
    static std::optional<QUrl> whatsApp(const ContactCard& card, const QString& message);
    // The e-mail, the phone and the note, the empty ones left out, one a line.
    static QString clipboardText(const ContactCard& card);

    // A text as a URI component: every character but the letters, the digits and - _ . ! ~ * ' ( )
    // as the percent-encoded bytes of its UTF-8 form.
    static QByteArray encodeComponent(const QString& text);
};
