#pragma once

// What the contact screens decide without a widget: the form's checks, filling and payload, the
// contact page's cards, the texts of a prepared message, the actions a card offers, and when the
// own card's views warn or invite.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>

#include "utils/translation_lookup.h"

class Contact;
class ContactAudience;
class ContactCard;
struct HubFollow;

namespace contact_rules {

// ---- The contact form ----------------------------------------------------------------------

// The type of a person; every other type is a place (another library, a shop).
inline constexpr const char* kBorrower = "borrower";
bool isBorrower(const QString& type);

// The form's texts, as typed.
struct FormValues {
    QString type = QString::fromLatin1(kBorrower);
    QString name, firstName, email, phone, streetAddress, postalCode, city, country, notes;

    bool operator==(const FormValues&) const = default;
};

// The form of an edited contact: absent values empty, the older one-line address in place of a
// missing street address.
FormValues valuesOf(const Contact& contact);
// The message key of a refused field, or nothing. The name is not trimmed: blanks pass.
std::optional<QString> nameError(const QString& name);
// A non-empty e-mail needs an "@".
std::optional<QString> emailError(const QString& email);
// What is saved: every field as typed, empty ones as null, the library's id or null, active.
// The older one-line address, the coordinates and the user id are never sent.
QJsonObject payload(const FormValues& values, std::optional<int> libraryId);

// ---- The contact page ----------------------------------------------------------------------

struct InfoCard {
    QString labelKey;
    QString value;
    bool operator==(const InfoCard&) const = default;
};
// The cards below the header, without the status card: name always, then the fields present.
QList<InfoCard> infoCards(const Contact& contact);
// "role_borrower" or "role_library".
QString roleKey(const QString& type);
QString avatarIcon(const QString& type);

// ---- Messages to another library -----------------------------------------------------------

// Only a customised library name signs; trimmed, and none when that leaves nothing.
std::optional<QString> senderSignature(bool nameCustomized, const QString& libraryName);
// A title counts only when given and not empty; an author likewise.
QString messageSubject(const TranslateFn& translate, const std::optional<QString>& title);
QString messageBody(const TranslateFn& translate, const std::optional<QString>& author,
                    const std::optional<QString>& title, bool reciprocal, bool shortForm,
                    const std::optional<QString>& signature);

// ---- The actions sheet ---------------------------------------------------------------------

enum class ContactAction { email, chat, textMessage, copy };
// The actions a card offers, in the sheet's order; copying always.
QList<ContactAction> actionsFor(const ContactCard& card, const QString& shortBody);
// At least 5 digits once every other character is removed.
bool offersTextMessage(const QString& phone);

// ---- The own card --------------------------------------------------------------------------

// A card with something in it that nobody may see.
bool warnsNobody(const ContactCard& card, const ContactAudience& audience);
// Registered with the directory, an empty card, and at least one active follower.
bool shouldOfferContactPrompt(bool registered, const ContactCard& card, const QList<HubFollow>& followers);

}  // namespace contact_rules
