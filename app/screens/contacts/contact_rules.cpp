/*
 * Holds the decisions behind the contact screens as plain functions over their arguments, with no
 * state kept between calls. A stored contact goes through valuesOf into the form, the two error
 * checks return message keys rather than texts, and payload turns the form into the JSON to save.
 * The message functions choose a translated template by what is known and fill it in, and the
 * remaining ones decide which actions, cards and prompts appear.
 */
#include "screens/contacts/contact_rules.h"

#include <QJsonValue>
#include <QRegularExpression>

#include "models/contact.h"
#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/hub_follow.h"
#include "screens/contacts/contact_links.h"

namespace contact_rules {

namespace {

bool contactGivenText(const std::optional<QString>& text) { return text && !text->isEmpty(); }

QJsonValue contactTextOrNull(const QString& text) { return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text); }

// Works on its own copy of the text. An absent value leaves its placeholder standing, so callers
// pass nothing only for templates that do not use it.
QString contactWithPlaceholders(QString text, const std::optional<QString>& title, const std::optional<QString>& author) {
    if (title) text.replace(QStringLiteral("{title}"), *title);
    if (author) text.replace(QStringLiteral("{author}"), *author);
    return text;
}

}  // namespace

// An exact, case-sensitive match: "Borrower" counts as a library.
bool isBorrower(const QString& type) { return type == QLatin1String(kBorrower); }

FormValues valuesOf(const Contact& contact) {
    FormValues v;
    v.type = contact.type();
    v.name = contact.name();
    v.firstName = contact.firstName().value_or(QString());
    v.email = contact.email().value_or(QString());
    v.phone = contact.phone().value_or(QString());
    // A street address that is present wins even when empty; only an absent one lets the older
    // address in. Saving the form then stores that line as the street address.
    v.streetAddress = contact.streetAddress() ? *contact.streetAddress() : contact.address().value_or(QString());
    v.postalCode = contact.postalCode().value_or(QString());
    v.city = contact.city().value_or(QString());
    v.country = contact.country().value_or(QString());
    v.notes = contact.notes().value_or(QString());
    return v;
}

std::optional<QString> nameError(const QString& name) {
    if (name.isEmpty()) return QStringLiteral("contact_name_required");
    return std::nullopt;
}

// The e-mail is optional, so an empty one passes, and beyond the "@" nothing is checked: "a@"
// passes too.
std::optional<QString> emailError(const QString& email) {
    if (!email.isEmpty() && !email.contains(QLatin1Char('@'))) return QStringLiteral("contact_email_invalid");
    return std::nullopt;
}

// Each key is written even when its field is empty, so a text the user cleared is sent as null
// instead of being left out.
QJsonObject payload(const FormValues& v, std::optional<int> libraryId) {
    QJsonObject out;
    out.insert(QStringLiteral("type"), v.type);
    out.insert(QStringLiteral("name"), v.name);
    out.insert(QStringLiteral("first_name"), contactTextOrNull(v.firstName));
    out.insert(QStringLiteral("email"), contactTextOrNull(v.email));
    out.insert(QStringLiteral("phone"), contactTextOrNull(v.phone));
    out.insert(QStringLiteral("street_address"), contactTextOrNull(v.streetAddress));
    out.insert(QStringLiteral("postal_code"), contactTextOrNull(v.postalCode));
    out.insert(QStringLiteral("city"), contactTextOrNull(v.city));
    out.insert(QStringLiteral("country"), contactTextOrNull(v.country));
    out.insert(QStringLiteral("notes"), contactTextOrNull(v.notes));
    out.insert(QStringLiteral("library_owner_id"), libraryId ? QJsonValue(*libraryId) : QJsonValue(QJsonValue::Null));
    out.insert(QStringLiteral("is_active"), true);
    return out;
}

// The first name and the address must hold text to get a card; e-mail, phone and notes need only
// be present. The order of the appends is the order on the page.
QList<InfoCard> infoCards(const Contact& c) {
    QList<InfoCard> out{{QStringLiteral("contact_name_label"), c.name()}};
    if (contactGivenText(c.firstName())) out.append({QStringLiteral("contact_first_name_label"), *c.firstName()});
    if (c.email()) out.append({QStringLiteral("contact_email_label"), *c.email()});
    if (c.phone()) out.append({QStringLiteral("contact_phone_label"), *c.phone()});
    if (const QString address = c.formattedAddress(); !address.isEmpty()) out.append({QStringLiteral("contact_address_label"), address});
    if (c.notes()) out.append({QStringLiteral("contact_notes_label"), *c.notes()});
    return out;
}

QString roleKey(const QString& type) { return isBorrower(type) ? QStringLiteral("role_borrower") : QStringLiteral("role_library"); }

QString avatarIcon(const QString& type) { return isBorrower(type) ? QStringLiteral("person") : QStringLiteral("local_library"); }

// Returns nothing rather than an empty text, which lets messageBody add the signature's line
// without looking inside it.
std::optional<QString> senderSignature(bool nameCustomized, const QString& libraryName) {
    if (!nameCustomized) return std::nullopt;
    const QString trimmed = libraryName.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QString messageSubject(const TranslateFn& translate, const std::optional<QString>& title) {
    if (contactGivenText(title)) return contactWithPlaceholders(translate(QStringLiteral("contact_message_subject")), title, std::nullopt);
    return translate(QStringLiteral("contact_message_subject_plain"));
}

// The short form is one sentence and the signature, and it ignores author and reciprocity. The
// long form joins its paragraphs with blank lines: with a title, no author, reciprocity and a
// signature it gives body, reciprocity, closing, then the signature on the line right below.
QString messageBody(const TranslateFn& translate, const std::optional<QString>& author, const std::optional<QString>& title,
                    bool reciprocal, bool shortForm, const std::optional<QString>& signature) {
    const bool hasTitle = contactGivenText(title);
    QString out;
    if (shortForm) {
        out = hasTitle ? contactWithPlaceholders(translate(QStringLiteral("contact_message_short")), title, std::nullopt)
                       : translate(QStringLiteral("contact_message_short_plain"));
        if (signature) out += QLatin1Char('\n') + *signature;
        return out;
    }
    // The title is tested first, so an author without a title goes unused and the plain body is
    // taken.
    if (!hasTitle) {
        out = translate(QStringLiteral("contact_message_body_plain"));
    } else if (contactGivenText(author)) {
        out = contactWithPlaceholders(translate(QStringLiteral("contact_message_body_with_author")), title, author);
    } else {
        out = contactWithPlaceholders(translate(QStringLiteral("contact_message_body")), title, std::nullopt);
    }
    if (reciprocal) out += QStringLiteral("\n\n") + translate(QStringLiteral("contact_message_reciprocity"));
    out += QStringLiteral("\n\n") + translate(QStringLiteral("contact_message_closing"));
    if (signature) out += QLatin1Char('\n') + *signature;
    return out;
}

// Counts the digits 0 to 9 wherever they stand: "+33 1 23" has 5 and passes, "+33 1 2" has 4 and
// does not.
bool offersTextMessage(const QString& phone) {
    static const QRegularExpression nonDigit(QStringLiteral("[^0-9]"));
    QString digits = phone;
    digits.remove(nonDigit);
    return digits.size() >= 5;
}

QList<ContactAction> actionsFor(const ContactCard& card, const QString& shortBody) {
    QList<ContactAction> out;
    if (card.canSendEmail()) out << ContactAction::email;
    // The link is built just to learn whether the card's number allows one, and is then dropped.
    if (ContactLinks::whatsApp(card, shortBody)) out << ContactAction::chat;
    if (offersTextMessage(card.phone())) out << ContactAction::textMessage;
    out << ContactAction::copy;
    return out;
}

bool warnsNobody(const ContactCard& card, const ContactAudience& audience) {
    // One open audience, paired peers or directory followers, is enough to silence the warning.
    return card.isNotEmpty() && !audience.pairedPeers() && !audience.directoryFollowers();
}

bool shouldOfferContactPrompt(bool registered, const ContactCard& card, const QList<HubFollow>& followers) {
    if (!registered || card.isNotEmpty()) return false;
    for (const HubFollow& f : followers) {
        // Followers in any other state do not count, so a list without an active one ends in
        // false.
        if (f.status == QLatin1String("active")) return true;
    }
    return false;
}

}  // namespace contact_rules
