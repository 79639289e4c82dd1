#pragma once

// The contact details a library owner publishes to chosen readers, and its compact text form
// (at most 500 UTF-16 units whenever the e-mail and phone leave room). Immutable.

#include <optional>

#include <QString>

class ContactCard final {
public:
    static constexpr int kMaxEncoded = 500;
    static constexpr int kMaxEmail = 254;
    static constexpr int kMaxPhone = 32;
    static constexpr int kMaxNote = 500;

    ContactCard() = default;
    ContactCard(QString email, QString phone, QString note)
        : _email(std::move(email)), _phone(std::move(phone)), _note(std::move(note)) {}

    // Each field cleaned: e-mail and phone without tags, control characters or blanks, cut to
    // their limits; the note through sanitizeNote.
    static ContactCard sanitized(const QString& email = {}, const QString& phone = {}, const QString& note = {});
    static QString sanitizeNote(const QString& text);
    // The stored or received text back to a card; also reads the older single plain text.
    static ContactCard decode(const QString& text);
    static QString encode(const ContactCard& card);

    struct Changes {
        std::optional<QString> email, phone, note;
    };
    ContactCard copyWith(const Changes& changes) const;

    const QString& email() const { return _email; }
    const QString& phone() const { return _phone; }
    const QString& note() const { return _note; }

    bool isNotEmpty() const;
    bool isActionable() const;
    bool canSendEmail() const;
    bool canSendMessage() const;
    // The digits of an international number for a messaging link.
    std::optional<QString> whatsAppNumber() const;
    // Never holds the note itself, only its length.
    QString toString() const;

    bool operator==(const ContactCard&) const = default;

private:
    static QString encodeOf(const ContactCard& card);
    static QString sanitizeStrict(const QString& text, int max);
    static ContactCard fromLegacy(const QString& text);

    QString _email;
    QString _phone;
    QString _note;
};
