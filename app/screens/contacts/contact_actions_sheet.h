#pragma once

// Reaching another library outside the application from the contact card it shared: the sheet of
// actions (e-mail, chat, text message, copy), the prepared message, the button that opens the
// sheet, and the small launch and copy actions. Every link goes out through UrlOpener.

#include <optional>

#include <QList>
#include <QPushButton>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "models/contact_card.h"
#include "screens/contacts/contact_rules.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/action_list_sheet.h"

class ThemeProvider;

// What the messages are written with: the texts and the library's name.
struct ContactMessageContext {
    TranslateFn translate;
    // Unset: the messages carry no signature.
    const ThemeProvider* theme = nullptr;
};

namespace contact_actions_sheet {

QString contactMessageSubject(const ContactMessageContext& context, const std::optional<QString>& title);
QString contactMessageBody(const ContactMessageContext& context, const std::optional<QString>& author,
                           const std::optional<QString>& title, bool reciprocal = false, bool shortForm = false);
// The library's name when the user chose it, trimmed; else nothing.
std::optional<QString> senderSignature(const ContactMessageContext& context);

// Hands the link to the platform; a snack bar "contact_launch_failed" when it could not.
void launchContactUri(QWidget* context, const QUrl& link, const TranslateFn& translate);
void copyContactCard(QWidget* context, const ContactCard& card, const TranslateFn& translate);
void copyContactValue(QWidget* context, const QString& text, const TranslateFn& translate);

// Shows the sheet over `context`'s window; completes when it closed and the chosen action ran.
QCoro::Task<> showContactActionsSheet(QWidget* context, ContactCard card, bool reciprocal, ContactMessageContext messages,
                                      std::optional<QString> bookTitle = std::nullopt,
                                      std::optional<QString> bookAuthor = std::nullopt);

}  // namespace contact_actions_sheet

class ContactActionsSheet final : public ActionListSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactActionsSheet)

public:
    ContactActionsSheet(const ContactCard& card, const QString& shortBody, const TranslateFn& translate, QWidget* parent);
    // The row of an action, or null when the card does not offer it.
    QPushButton* row(contact_rules::ContactAction action) const;
    QList<contact_rules::ContactAction> actions() const { return _actions; }

signals:
    void picked(contact_rules::ContactAction action);

private:
    QList<contact_rules::ContactAction> _actions;
};

// "contact_cta": opens the actions sheet for a library's card, without a book.
class ContactHeaderButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactHeaderButton)

public:
    ContactHeaderButton(ContactCard card, bool reciprocal, const QString& libraryName, ContactMessageContext messages,
                        QWidget* parent = nullptr);

private:
    ContactCard _card;
    bool _reciprocal;
    ContactMessageContext _messages;
};
