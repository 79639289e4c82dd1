/*
 * Shows the ways to reach a library from its contact card and carries out the one picked.
 * showContactActionsSheet() prepares the messages, opens the sheet and waits on one answer object,
 * which a tapped row, the closing of the sheet or its destruction can each finish. The sheet
 * itself only reports the choice; the coroutine then opens the link or copies the card, using the
 * widget that asked as the place for messages. ContactHeaderButton keeps its own card and message
 * context, from which every click starts a new run.
 */
#include "screens/contacts/contact_actions_sheet.h"

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "platform/url_opener.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_links.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "utils/label_text.h"
#include "widgets/controls/queued_answer.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

using contact_rules::ContactAction;

namespace {

// Both pointers refer to string literals, so the struct can be copied and returned without anyone
// owning the text.
struct ContactActionLook {
    const char* name;
    const char* icon;
};

ContactActionLook lookOfContactAction(ContactAction action) {
    switch (action) {
    case ContactAction::email: return {"contactActionEmail", "mail"};
    case ContactAction::chat: return {"contactActionChat", "chat"};
    case ContactAction::textMessage: return {"contactActionSms", "sms"};
    // Copy leaves the switch and takes the last return, which also gives the function a value on
    // every path.
    case ContactAction::copy: break;
    }
    return {"contactActionCopy", "content_copy"};
}

}  // namespace

namespace contact_actions_sheet {

std::optional<QString> senderSignature(const ContactMessageContext& context) {
    if (!context.theme) return std::nullopt;
    return contact_rules::senderSignature(context.theme->libraryNameCustomized(), context.theme->libraryName());
}

QString contactMessageSubject(const ContactMessageContext& context, const std::optional<QString>& title) {
    return contact_rules::messageSubject(context.translate, title);
}

// The signature is looked up on each call, so a library renamed between two messages signs the
// second with its new name.
QString contactMessageBody(const ContactMessageContext& context, const std::optional<QString>& author,
                           const std::optional<QString>& title, bool reciprocal, bool shortForm) {
    return contact_rules::messageBody(context.translate, author, title, reciprocal, shortForm, senderSignature(context));
}

// An invalid link, a refusal by the opener and an exception all end in the same message, and
// nothing is thrown to the caller. With a null context the failure stays silent.
void launchContactUri(QWidget* context, const QUrl& link, const TranslateFn& translate) {
    const QString failed = translate(QStringLiteral("contact_launch_failed"));
    bool opened = false;
    try {
        // The validity test comes first, so an invalid link never reaches the opener.
        opened = link.isValid() && UrlOpener::current().open(link);
    } catch (...) {
        opened = false;
    }
    if (!opened && context) AppSnackBar::error(context, failed);
}

// A null context only leaves out the message; the text is copied all the same.
void copyContactValue(QWidget* context, const QString& text, const TranslateFn& translate) {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(text);
    if (context) AppSnackBar::success(context, translate(QStringLiteral("contact_copied")));
}

void copyContactCard(QWidget* context, const ContactCard& card, const TranslateFn& translate) {
    copyContactValue(context, ContactLinks::clipboardText(card), translate);
}

// The card, the texts and the titles are taken by value because the coroutine goes on after its
// caller has returned. References would point to objects that may be gone by the time the sheet
// closes.
QCoro::Task<> showContactActionsSheet(QWidget* context, ContactCard card, bool reciprocal, ContactMessageContext messages,
                                      std::optional<QString> bookTitle, std::optional<QString> bookAuthor) {
    const QString subject = contactMessageSubject(messages, bookTitle);
    const QString longBody = contactMessageBody(messages, bookAuthor, bookTitle, reciprocal, false);
    // The short body is made with reciprocal false whatever the caller passed. Chat and text
    // message use it, while the e-mail takes the long body.
    const QString shortBody = contactMessageBody(messages, bookAuthor, bookTitle, false, true);
    // The asking widget may be destroyed while the sheet is open. The guard then turns null and
    // the picked action is not run.
    QPointer<QWidget> screen(context);
    QPointer<ContactActionsSheet> sheet =
        new ContactActionsSheet(card, shortBody, messages.translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The coroutine's frame owns the answer object. It is also the context of the three
    // connections below, so they end with it and no late signal can reach a dead pointer.
    auto outcome = std::make_unique<QueuedAnswer<std::optional<int>>>();
    QueuedAnswer<std::optional<int>>* out = outcome.get();
    QObject::connect(sheet, &ContactActionsSheet::picked, out, [out](ContactAction a) { out->finish(int(a)); });
    // A tapped row emits picked before it accepts the sheet, so its action arrives before this
    // empty answer, which stands for a sheet closed without a choice.
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // Deleting the parent window takes the sheet with it and may skip finished. Without this
    // connection the wait below would then not end.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const std::optional<int> picked = co_await awaitAnswer(out);
    if (sheet) sheet->deleteLater();
    // The actions run with the screen that opened the sheet, once the sheet is closed.
    if (!picked || !screen) co_return;
    const TranslateFn& t = messages.translate;
    switch (static_cast<ContactAction>(*picked)) {
    case ContactAction::email: launchContactUri(screen, ContactLinks::mailto(card.email(), subject, longBody), t); break;
    case ContactAction::chat:
        // The card may yield no chat link; in that case nothing is opened and no message is shown.
        if (const std::optional<QUrl> link = ContactLinks::whatsApp(card, shortBody)) launchContactUri(screen, *link, t);
        break;
    case ContactAction::textMessage: launchContactUri(screen, ContactLinks::sms(card.phone(), shortBody), t); break;
    case ContactAction::copy: copyContactCard(screen, card, t); break;
    }
}

}  // namespace contact_actions_sheet

ContactActionsSheet::ContactActionsSheet(const ContactCard& card, const QString& shortBody, const TranslateFn& translate,
                                         QWidget* parent)
    : ActionListSheet(QStringLiteral("contactActionsSheet"), translate(QStringLiteral("contact_sheet_title")),
                      QStringLiteral("contactSheetTitle"), QFont::DemiBold, parent),
      _actions(contact_rules::actionsFor(card, shortBody)) {
    // The rows follow the order in which the rules list the actions, and an action missing from
    // that list gets no row.
    for (const ContactAction action : _actions) {
        const ContactActionLook look = lookOfContactAction(action);
        QString label, below;
        switch (action) {
        case ContactAction::email:
            label = translate(QStringLiteral("contact_action_email"));
            below = card.email();
            break;
        case ContactAction::chat:
            label = translate(QStringLiteral("contact_action_whatsapp"));
            below = card.phone();
            break;
        case ContactAction::textMessage:
            label = translate(QStringLiteral("contact_action_sms"));
            below = card.phone();
            break;
        case ContactAction::copy: label = translate(QStringLiteral("contact_action_copy")); break;
        }
        Row spec;
        spec.objectName = QLatin1String(look.name);
        spec.icon = QLatin1String(look.icon);
        spec.label = label;
        spec.below = below;
        spec.belowName = QStringLiteral("contactActionValue");
        QPushButton* row = addRow(spec);
        // The action is kept on the button as a number, which is how row() finds the button again.
        row->setProperty("contactAction", int(action));
        connect(row, &QPushButton::clicked, this, [this, action] {
            // Must come before accept(), which makes the dialog emit finished. In the reverse
            // order the waiting coroutine would first be told that nothing was chosen.
            emit picked(action);
            accept();
        });
    }
    if (!card.note().isEmpty()) {
        QLabel* note = text_labels::wrapped(card.note(), this);
        note->setObjectName(QStringLiteral("contactSheetNote"));
        note->setContentsMargins(16, 8, 16, 0);
        note->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 13px;").arg(cssColor(subtleColor())));
        column()->addWidget(note);
    }
}

QPushButton* ContactActionsSheet::row(ContactAction action) const {
    for (QPushButton* r : rows())
        if (r->property("contactAction").toInt() == int(action)) return r;
    return nullptr;
}

ContactHeaderButton::ContactHeaderButton(ContactCard card, bool reciprocal, const QString& libraryName,
                                         ContactMessageContext messages, QWidget* parent)
    : QPushButton(parent), _card(std::move(card)), _reciprocal(reciprocal), _messages(std::move(messages)) {
    setObjectName(QStringLiteral("contactHeaderButton"));
    const QString label = _messages.translate(QStringLiteral("contact_cta"));
    setText(label);
    // The library's name is used only here, so that a screen reader can tell whose contact the
    // button opens; the visible text is the bare label.
    setAccessibleName(label_text::labelled(_messages.translate, label, libraryName));
    setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = ThemeData::current();
    const QColor container = theme.colors.primaryContainer ? *theme.colors.primaryContainer : withAlpha(theme.colors.primary, 0.16);
    // The container colour may be translucent, so the ink is chosen against what is really seen
    // behind the text: that colour laid over the page's background.
    const QColor ink = accessible_colors::readableOn(accessible_colors::composite(container, theme.scaffoldBackground),
                                                     theme.colors.onPrimaryContainer ? *theme.colors.onPrimaryContainer : theme.colors.primary, 4.5);
    setIcon(material_icon::icon(QStringLiteral("contact_mail"), ink, 18));
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 16px;"
                                 " padding: 4px 12px; font-weight: 600; }"
                                 "QPushButton:focus { border-color: %3; }")
                      .arg(cssColor(container), cssColor(ink), cssColor(theme.colors.onSurface)));
    // The size hint is the upper limit of the width, so a layout does not stretch the button
    // across the page.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        // The button is the asking widget, so an action picked after the button is gone is
        // dropped.
        zone::spawn(contact_actions_sheet::showContactActionsSheet(this, _card, _reciprocal, _messages));
    });
}

