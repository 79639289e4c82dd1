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
#include "providers/theme_provider.h"
#include "screens/contacts/contact_links.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

using contact_rules::ContactAction;

namespace {

struct ContactActionLook {
    const char* name;
    const char* icon;
};

ContactActionLook lookOfContactAction(ContactAction action) {
    switch (action) {
    case ContactAction::email: return {"contactActionEmail", "mail"};
    case ContactAction::chat: return {"contactActionChat", "chat"};
    case ContactAction::textMessage: return {"contactActionSms", "sms"};
    case ContactAction::copy: break;
    }
    return {"contactActionCopy", "content_copy"};
}

// Carries the picked action to the awaiting coroutine through a queued call, so that it never
// resumes inside the sheet's destruction.
class ContactSheetOutcome final : public QObject {
    Q_OBJECT

public:
    void finish(std::optional<int> value) {
        if (_done) return;
        _done = true;
        QMetaObject::invokeMethod(this, [this, value] { emit ready(value); }, Qt::QueuedConnection);
    }

signals:
    void ready(std::optional<int> value);

private:
    bool _done = false;
};

}  // namespace

namespace contact_actions_sheet {

std::optional<QString> senderSignature(const ContactMessageContext& context) {
    if (!context.theme) return std::nullopt;
    return contact_rules::senderSignature(context.theme->libraryNameCustomized(), context.theme->libraryName());
}

QString contactMessageSubject(const ContactMessageContext& context, const std::optional<QString>& title) {
    return contact_rules::messageSubject(context.translate, title);
}

QString contactMessageBody(const ContactMessageContext& context, const std::optional<QString>& author,
                           const std::optional<QString>& title, bool reciprocal, bool shortForm) {
    return contact_rules::messageBody(context.translate, author, title, reciprocal, shortForm, senderSignature(context));
}

void launchContactUri(QWidget* context, const QUrl& link, const TranslateFn& translate) {
    const QString failed = translate(QStringLiteral("contact_launch_failed"));
    bool opened = false;
    try {
        opened = link.isValid() && UrlOpener::current().open(link);
    } catch (...) {
        opened = false;
    }
    if (!opened && context) AppSnackBar::error(context, failed);
}

void copyContactValue(QWidget* context, const QString& text, const TranslateFn& translate) {
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(text);
    if (context) AppSnackBar::success(context, translate(QStringLiteral("contact_copied")));
}

void copyContactCard(QWidget* context, const ContactCard& card, const TranslateFn& translate) {
    copyContactValue(context, ContactLinks::clipboardText(card), translate);
}

QCoro::Task<> showContactActionsSheet(QWidget* context, ContactCard card, bool reciprocal, ContactMessageContext messages,
                                      std::optional<QString> bookTitle, std::optional<QString> bookAuthor) {
    const QString subject = contactMessageSubject(messages, bookTitle);
    const QString longBody = contactMessageBody(messages, bookAuthor, bookTitle, reciprocal, false);
    const QString shortBody = contactMessageBody(messages, bookAuthor, bookTitle, false, true);
    QPointer<QWidget> screen(context);
    QPointer<ContactActionsSheet> sheet =
        new ContactActionsSheet(card, shortBody, messages.translate, context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto outcome = std::make_unique<ContactSheetOutcome>();
    ContactSheetOutcome* out = outcome.get();
    QObject::connect(sheet, &ContactActionsSheet::picked, out, [out](ContactAction a) { out->finish(int(a)); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const std::optional<int> picked = co_await qCoro(out, &ContactSheetOutcome::ready);
    if (sheet) sheet->deleteLater();
    // The actions run with the screen that opened the sheet, once the sheet is closed.
    if (!picked || !screen) co_return;
    const TranslateFn& t = messages.translate;
    switch (static_cast<ContactAction>(*picked)) {
    case ContactAction::email: launchContactUri(screen, ContactLinks::mailto(card.email(), subject, longBody), t); break;
    case ContactAction::chat:
        if (const std::optional<QUrl> link = ContactLinks::whatsApp(card, shortBody)) launchContactUri(screen, *link, t);
        break;
    case ContactAction::textMessage: launchContactUri(screen, ContactLinks::sms(card.phone(), shortBody), t); break;
    case ContactAction::copy: copyContactCard(screen, card, t); break;
    }
}

}  // namespace contact_actions_sheet

ContactActionsSheet::ContactActionsSheet(const ContactCard& card, const QString& shortBody, const TranslateFn& translate,
                                         QWidget* parent)
    : WindowSheet(parent), _actions(contact_rules::actionsFor(card, shortBody)) {
    setObjectName(QStringLiteral("contactActionsSheet"));
    const QString title = translate(QStringLiteral("contact_sheet_title"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    namespace ac = accessible_colors;
    const QColor background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    const QColor tint = ac::composite(withAlpha(theme.colors.onSurface, 0.08), background);
    const QColor text = ac::readableOn(tint, theme.colors.onSurface, 4.5);
    const QColor subtle = ac::readableOn(tint, theme.colors.onSurfaceVariant, 4.5);
    const QColor ring = ac::readableOn(tint, theme.colors.primary, 3.0);
    setStyleSheet(QStringLiteral("QDialog#contactActionsSheet { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 16);
    outer->setSpacing(2);
    addDragHandle(outer);
    outer->addSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("contactSheetTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont hf = heading->font();
    hf.setPixelSize(int(theme.text.titleMedium.size));
    hf.setWeight(QFont::DemiBold);
    heading->setFont(hf);
    heading->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
    heading->setContentsMargins(16, 0, 16, 8);
    outer->addWidget(heading);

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
        auto* row = new QPushButton(this);
        row->setObjectName(QLatin1String(look.name));
        row->setProperty("contactAction", int(action));
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(52);
        row->setAccessibleName(below.isEmpty() ? label : label + QStringLiteral(", ") + below);
        row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; border: 2px solid transparent;"
                                          " border-radius: 8px; padding: 0; min-height: 48px; }"
                                          "QPushButton:hover { background: %1; }"
                                          "QPushButton:focus { background: %1; border-color: %2; }")
                               .arg(cssColor(tint), cssColor(ring)));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(16, 6, 16, 6);
        h->setSpacing(24);
        auto* icon = new QLabel(row);
        icon->setPixmap(material_icon::pixmap(QLatin1String(look.icon), subtle, 24, devicePixelRatioF()));
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* main = new QLabel(label, row);
        main->setTextFormat(Qt::PlainText);
        main->setAttribute(Qt::WA_TransparentForMouseEvents);
        main->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(text)));
        texts->addWidget(main);
        if (!below.isEmpty()) {
            auto* sub = new QLabel(below, row);
            sub->setObjectName(QStringLiteral("contactActionValue"));
            sub->setTextFormat(Qt::PlainText);
            sub->setAttribute(Qt::WA_TransparentForMouseEvents);
            sub->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(cssColor(subtle)));
            texts->addWidget(sub);
        }
        h->addLayout(texts, 1);
        connect(row, &QPushButton::clicked, this, [this, action] {
            emit picked(action);
            accept();
        });
        outer->addWidget(row);
        _rows.append(row);
    }
    if (!card.note().isEmpty()) {
        auto* note = new QLabel(card.note(), this);
        note->setObjectName(QStringLiteral("contactSheetNote"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setContentsMargins(16, 8, 16, 0);
        note->setStyleSheet(QStringLiteral("color: %1; background: transparent; font-size: 13px;").arg(cssColor(subtle)));
        outer->addWidget(note);
    }
}

QSize ContactActionsSheet::sizeHint() const { return {560, layout()->sizeHint().height()}; }

QPushButton* ContactActionsSheet::row(ContactAction action) const {
    for (QPushButton* r : _rows)
        if (r->property("contactAction").toInt() == int(action)) return r;
    return nullptr;
}

QWidget* ContactActionsSheet::initialFocus() const { return _rows.isEmpty() ? nullptr : _rows.first(); }

void ContactActionsSheet::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && !_rows.isEmpty()) {
        const int at = int(_rows.indexOf(qobject_cast<QPushButton*>(focusWidget())));
        _rows[at < 0 ? 0 : std::clamp(at + step, 0, int(_rows.size()) - 1)]->setFocus(Qt::TabFocusReason);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* r = qobject_cast<QPushButton*>(focusWidget()); r && _rows.contains(r)) {
            r->click();
            return;
        }
    }
    WindowSheet::keyPressEvent(event);
}

ContactHeaderButton::ContactHeaderButton(ContactCard card, bool reciprocal, const QString& libraryName,
                                         ContactMessageContext messages, QWidget* parent)
    : QPushButton(parent), _card(std::move(card)), _reciprocal(reciprocal), _messages(std::move(messages)) {
    setObjectName(QStringLiteral("contactHeaderButton"));
    const QString label = _messages.translate(QStringLiteral("contact_cta"));
    setText(label);
    setAccessibleName(label + QStringLiteral(" : ") + libraryName);
    setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = ThemeData::current();
    const QColor container = theme.colors.primaryContainer ? *theme.colors.primaryContainer : withAlpha(theme.colors.primary, 0.16);
    const QColor ink = accessible_colors::readableOn(accessible_colors::composite(container, theme.scaffoldBackground),
                                                     theme.colors.onPrimaryContainer ? *theme.colors.onPrimaryContainer : theme.colors.primary, 4.5);
    setIcon(material_icon::icon(QStringLiteral("contact_mail"), ink, 18));
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 16px;"
                                 " padding: 4px 12px; font-weight: 600; }"
                                 "QPushButton:focus { border-color: %3; }")
                      .arg(cssColor(container), cssColor(ink), cssColor(theme.colors.onSurface)));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] {
        zone::spawn(contact_actions_sheet::showContactActionsSheet(this, _card, _reciprocal, _messages));
    });
}

#include "contact_actions_sheet.moc"
