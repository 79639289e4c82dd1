/*
 * Lets the user edit the contact card, choose who receives it, and be prompted to do so. The hub
 * provider is the state that all parts share: ContactCardFields loads from it once and writes each
 * edit back, while ContactAudienceFields writes clicks to it and redraws on its changed signal.
 * Neither calls the other. ContactCardSheet stacks both in a scroll area, and its button only
 * closes it, since no edit is held back until then. showContactCardSheet() awaits that closing,
 * and the banner does no more than run the two callbacks it was given.
 */
#include "screens/contacts/contact_card_views.h"

#include <memory>

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "state/hub_directory_provider.h"
#include "screens/contacts/contact_form_parts.h"
#include "screens/contacts/contact_rules.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

// Tells the awaiting coroutine, through a queued call, that the sheet closed.
class CardSheetClosed final : public QObject {
    Q_OBJECT

public:
    // Closing the sheet leads here from finished and again from destroyed. Only the first call
    // counts, so ready goes out once.
    void finish() {
        if (_done) return;
        _done = true;
        // Queued, so the coroutine goes on from the event loop and not in the middle of the
        // dialog's own signal. With this object as the context, a pending call is dropped when the
        // object is destroyed first.
        QMetaObject::invokeMethod(this, [this] { emit ready(); }, Qt::QueuedConnection);
    }

signals:
    void ready();

private:
    bool _done = false;
};

// The parent must not be null, as its pixel ratio is read for the pixmap.
QWidget* contactIconLabel(const QString& icon, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(material_icon::pixmap(icon, color, 22, parent->devicePixelRatioF()));
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

}  // namespace

// ---- The card's fields ----------------------------------------------------------------------

ContactCardFields::ContactCardFields(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _hub(hub) {
    setObjectName(QStringLiteral("contactCardFields"));
    const ThemeData& theme = ThemeData::current();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    // The null pointer stands for the error label: unlike the contact form, these fields show no
    // message of their own below the editor.
    QWidget* emailRow = contact_parts::labelledField(translate(QStringLiteral("hub_contact_email_label")),
                                                     QStringLiteral("hubContactEmailField"), &_email, nullptr, this);
    _email->setPlaceholderText(QStringLiteral("name@example.org"));
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    _email->addAction(material_icon::icon(QStringLiteral("alternate_email"), theme.colors.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    v->addWidget(emailRow);
    QWidget* phoneRow = contact_parts::labelledField(translate(QStringLiteral("hub_contact_phone_label")),
                                                     QStringLiteral("hubContactPhoneField"), &_phone, nullptr, this);
    _phone->setPlaceholderText(translate(QStringLiteral("hub_contact_phone_hint")));
    _phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    _phone->addAction(material_icon::icon(QStringLiteral("phone"), theme.colors.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    v->addWidget(phoneRow);
    QLabel* helper = contact_parts::mutedText(translate(QStringLiteral("hub_contact_phone_helper")), this);
    helper->setObjectName(QStringLiteral("hubContactPhoneHelper"));
    // Leaves room for two lines and 2 pixels more: with a line spacing of 16 the limit is 34. A
    // longer translation is cut off there instead of pushing the note down.
    helper->setMaximumHeight(helper->fontMetrics().lineSpacing() * 2 + 2);
    v->addWidget(helper);
    QWidget* noteRow = contact_parts::labelledNotes(translate(QStringLiteral("hub_contact_note_label")),
                                                    QStringLiteral("hubContactNoteField"), 3, &_note, this);
    _note->setPlaceholderText(translate(QStringLiteral("hub_contact_note_hint")));
    v->addWidget(noteRow);
    // Every change goes to the provider at once, whole; the provider cleans, stores and publishes.
    connect(_email, &QLineEdit::textEdited, this, [this](const QString& text) { _hub.contact().setContactEmail(text); });
    // textEdited is emitted for the user's typing but not for setText(), so filling the field in
    // seed() writes nothing back to the provider.
    connect(_phone, &QLineEdit::textEdited, this, [this](const QString& text) { _hub.contact().setContactPhone(text); });
    // A QPlainTextEdit has no signal for the user's edits alone. textChanged also fires for
    // setPlainText(), which is why seed() blocks the signals while it fills the note.
    connect(_note, &QPlainTextEdit::textChanged, this, [this] { _hub.contact().setContactNote(_note->toPlainText()); });
    // Giving the focus to the group as a whole puts the cursor in the e-mail field.
    setFocusProxy(_email);
}

// Loading begins with the first showing, so fields that are built but not shown ask the provider
// for nothing. Hiding and showing them again does not load a second time, which leaves the user's
// text alone.
void ContactCardFields::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_seedStarted) return;
    _seedStarted = true;
    zone::spawn(seed());
}

// Waits for the stored card and then fills only the editors that are still empty. If the user
// typed an e-mail during the load, that text stays, while the phone and the note still come from
// the card.
QCoro::Task<> ContactCardFields::seed() {
    QPointer<ContactCardFields> self(this);
    co_await _hub.contact().loadContactInfo();
    // The sheet may have been closed during the load, and its editors are then gone.
    if (!self) co_return;
    const ContactCard card = _hub.contactCard();
    // What was typed meanwhile stays.
    if (_email->text().isEmpty()) _email->setText(card.email());
    if (_phone->text().isEmpty()) _phone->setText(card.phone());
    if (_note->toPlainText().isEmpty()) {
        // Without the blocker the stored note would be sent back to the provider as if the user
        // had just typed it.
        const QSignalBlocker quiet(_note);
        _note->setPlainText(card.note());
    }
    _seeded = true;
}

// ---- Its audience ---------------------------------------------------------------------------

ContactAudienceFields::ContactAudienceFields(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent)
    : QWidget(parent), _hub(hub), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("contactAudienceFields"));
    const ThemeData& theme = ThemeData::current();
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    QLabel* title = contact_parts::heading(_translate(QStringLiteral("contact_audience_title")), 16, this);
    title->setObjectName(QStringLiteral("contactAudienceTitle"));
    title->setAccessibleDescription(QStringLiteral("heading"));
    v->addWidget(title);
    // Builds one choice: the icon on the left, the check box with its explanation below on the
    // right. The box is returned so that its clicks can be connected.
    auto choice = [&](const QString& name, const QString& label, const QString& description, const QString& icon) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(contactIconLabel(icon, theme.colors.onSurfaceVariant, this), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* box = new QCheckBox(label, this);
        box->setObjectName(name);
        // The explanation is a separate label that does not take part in the focus, so the box
        // carries the same text for screen readers.
        box->setAccessibleDescription(description);
        texts->addWidget(box);
        texts->addWidget(contact_parts::mutedText(description, this));
        row->addLayout(texts, 1);
        v->addLayout(row);
        return box;
    };
    _paired = choice(QStringLiteral("contactAudiencePaired"), _translate(QStringLiteral("contact_audience_paired")),
                     _translate(QStringLiteral("contact_audience_paired_desc")), QStringLiteral("link"));
    _directory = choice(QStringLiteral("contactAudienceDirectory"), _translate(QStringLiteral("contact_audience_directory")),
                        _translate(QStringLiteral("contact_audience_directory_desc")), QStringLiteral("explore"));
    _nobody = new QLabel(_translate(QStringLiteral("contact_audience_nobody")), this);
    _nobody->setObjectName(QStringLiteral("contactAudienceNobody"));
    _nobody->setTextFormat(Qt::PlainText);
    _nobody->setWordWrap(true);
    _nobody->setStyleSheet(style_sheets::inkOnClear(theme.colors.error));
    // An explicit hide() keeps the warning from appearing together with its parent. It also sets
    // the state that refresh() compares with to notice a first appearance.
    _nobody->hide();
    v->addWidget(_nobody);
    QLabel* withdraw = contact_parts::mutedText(_translate(QStringLiteral("contact_audience_withdraw_note")), this);
    withdraw->setObjectName(QStringLiteral("contactAudienceWithdrawNote"));
    v->addWidget(withdraw);
    // A click changes the audience through the provider; the boxes follow its notices.
    connect(_paired, &QCheckBox::clicked, this, [this](bool on) { zone::spawn(_hub.contact().setContactAudience(_hub.contactAudience().copyWith(on, std::nullopt))); });
    // Only the clicked half is given to copyWith(), and the empty argument leaves the other as the
    // provider has it now. clicked is not emitted by setChecked(), so the update in refresh()
    // cannot start another change.
    connect(_directory, &QCheckBox::clicked, this,
            [this](bool on) { zone::spawn(_hub.contact().setContactAudience(_hub.contactAudience().copyWith(std::nullopt, on))); });
    connect(&_hub, &HubDirectoryProvider::changed, this, &ContactAudienceFields::refresh);
    // Sets the first state by hand, since the provider gives notice only of later changes.
    refresh();
}

// Takes both boxes and the warning from the provider, never from the widgets, so the view ends up
// showing what the provider holds. The warning also depends on the card, so an edit of the card
// can change it without any click here.
void ContactAudienceFields::refresh() {
    const ContactAudience audience = _hub.contactAudience();
    _paired->setChecked(audience.pairedPeers());
    _directory->setChecked(audience.directoryFollowers());
    const bool warn = contact_rules::warnsNobody(_hub.contactCard(), audience);
    // Must be read before setVisible() changes it. isHidden() tells whether the label itself was
    // hidden, even when the whole page is not on screen. Two refreshes in a row that both warn
    // give true and then false, so the alert goes out once.
    const bool appears = warn && _nobody->isHidden();
    _nobody->setVisible(warn);
    if (appears) {
        // The focus stays on the check box when the warning appears. The alert lets a screen
        // reader announce it anyway.
        QAccessibleEvent event(_nobody, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
}

// ---- The banner -----------------------------------------------------------------------------

ContactPromptBanner::ContactPromptBanner(TranslateFn translate, std::function<void()> openSheet, std::function<void()> onDismiss,
                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("contactPromptBanner"));
    // A subclass of QWidget does not paint the background of its style sheet without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    const ThemeData& theme = ThemeData::current();
    const QColor container = theme.colors.primaryContainer ? *theme.colors.primaryContainer : withAlpha(theme.colors.primary, 0.14);
    // The container colour may be translucent. Laying it over the page's background first gives
    // the one colour that is both painted and used to pick a readable ink.
    const QColor back = accessible_colors::composite(container, theme.scaffoldBackground);
    const QColor ink = accessible_colors::readableOn(back, theme.colors.onPrimaryContainer ? *theme.colors.onPrimaryContainer : theme.colors.onSurface, 4.5);
    // The name in the selector keeps the background and the rounded corners to the banner; a bare
    // rule would pass them on to its labels and buttons.
    setStyleSheet(QStringLiteral("#contactPromptBanner { background: %1; border-radius: 16px; }").arg(cssColor(back)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 8, 12);
    row->setSpacing(12);
    row->addWidget(contactIconLabel(QStringLiteral("contact_mail"), ink, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    QLabel* title = contact_parts::heading(translate(QStringLiteral("contact_prompt_title")), 15, this);
    title->setStyleSheet(style_sheets::inkOnClear(ink));
    column->addWidget(title);
    QLabel* body = text_labels::wrapped(translate(QStringLiteral("contact_prompt_banner_body")), this);
    body->setStyleSheet(style_sheets::inkOnClear(ink));
    column->addWidget(body);
    _action = new QPushButton(translate(QStringLiteral("contact_prompt_action")), this);
    _action->setObjectName(QStringLiteral("contactPromptAction"));
    _action->setCursor(Qt::PointingHandCursor);
    _action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid transparent; border-radius: 14px;"
                                          " padding: 4px 12px; font-weight: 600; } QPushButton:focus { border-color: %3; }")
                               .arg(cssColor(withAlpha(theme.colors.primary, 0.18)), cssColor(ink), cssColor(theme.colors.onSurface)));
    _action->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Both callbacks are called without a check, and an empty std::function throws when called, so
    // the creator must pass two that are set.
    connect(_action, &QPushButton::clicked, this, [openSheet = std::move(openSheet)] { openSheet(); });
    column->addWidget(_action, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("contactPromptClose"));
    _close->setIcon(material_icon::icon(QStringLiteral("close"), ink, 18));
    _close->setToolTip(translate(QStringLiteral("close")));
    // The button has only an icon, so this name is what a screen reader has to read out.
    _close->setAccessibleName(translate(QStringLiteral("close")));
    _close->setFixedSize(32, 32);
    _close->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: 2px solid transparent; border-radius: 16px; }"
                                         "QPushButton:focus { border-color: %1; }")
                              .arg(cssColor(theme.colors.onSurface)));
    // The banner does not hide itself; whoever passed the callback decides what happens to it.
    connect(_close, &QPushButton::clicked, this, [onDismiss = std::move(onDismiss)] { onDismiss(); });
    row->addWidget(_close, 0, Qt::AlignTop);
}

// ---- The sheet ------------------------------------------------------------------------------

ContactCardSheet::ContactCardSheet(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent) : WindowSheet(parent) {
    setObjectName(QStringLiteral("contactCardSheet"));
    const QString title = translate(QStringLiteral("contact_prompt_title"));
    setWindowTitle(title);
    setAccessibleName(title);
    const ThemeData& theme = ThemeData::current();
    // The same blended colour is used for the dialog and for the scrolled content, so no edge
    // shows between them.
    const QColor background = accessible_colors::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    setStyleSheet(QStringLiteral("QDialog#contactCardSheet { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 0);
    // Added outside the scroll area, so the handle stays in place while the content moves.
    addDragHandle(outer);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("contactCardSheetScroll"));
    // The scroll area would otherwise be a stop of its own for the keyboard between the fields.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the view, so its texts wrap to it. That is what allows the
    // horizontal bar to be switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(style_sheets::clearScrollAreaFrame());
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("contactCardSheetContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#contactCardSheetContent { background: %1; }").arg(cssColor(background)));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 12, 24, 20);
    v->setSpacing(12);
    v->addWidget(contact_parts::heading(title, 20, content));
    QLabel* body = contact_parts::mutedText(translate(QStringLiteral("contact_prompt_body")), content);
    body->setStyleSheet(style_sheets::inkOnClear(theme.colors.onSurface));
    v->addWidget(body);
    QLabel* irreversible = contact_parts::mutedText(translate(QStringLiteral("contact_prompt_irreversible")), content);
    // Added to the style already set, so that only the size changes and the colour stays.
    irreversible->setStyleSheet(irreversible->styleSheet() + QStringLiteral(" font-size: 12px;"));
    v->addWidget(irreversible);
    // Both groups get the same provider, and that is their only link: a typed address reaches the
    // warning below through the provider's notice.
    _fields = new ContactCardFields(hub, translate, content);
    v->addWidget(_fields);
    v->addSpacing(4);
    _audience = new ContactAudienceFields(hub, translate, content);
    v->addWidget(_audience);
    _done = new QPushButton(translate(QStringLiteral("done")), content);
    _done->setObjectName(QStringLiteral("contactCardDone"));
    _done->setCursor(Qt::PointingHandCursor);
    _done->setMinimumHeight(44);
    // The border takes the colour of the button itself, as %1 stands in both places. It becomes
    // visible only with the focus, and the size does not change.
    _done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 2px solid %1; border-radius: 12px;"
                                        " padding: 8px 16px; font-weight: 600; } QPushButton:focus { border-color: %3; }")
                             .arg(cssColor(theme.colors.primary), cssColor(theme.colors.onPrimary), cssColor(theme.colors.onSurface)));
    // Accepting only closes the sheet. The edits went to the provider while they were made, so
    // closing in another way keeps them as well.
    connect(_done, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(_done);
    // The scroll area takes ownership of the content, which was made without a parent. The layout
    // is complete by now, so the size is right from the start.
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
}

// A QScrollArea limits its own size hint, so a tall form would open too small. The height is taken
// from the content instead, plus 24 pixels: content of 600 gives 560 by 624. The note's editor is
// not a QScrollArea, so the search cannot find it by mistake.
QSize ContactCardSheet::sizeHint() const {
    const QWidget* content = findChild<QScrollArea*>()->widget();
    return {560, content->sizeHint().height() + 24};
}

// Typing can begin at once in the e-mail field, the first editor of the sheet.
QWidget* ContactCardSheet::initialFocus() const { return _fields->emailField(); }

namespace contact_card_prompt {

// Only gathers what the rule needs: whether the hub has a configuration, the present card and the
// followers. It changes nothing, so it can be asked as often as needed.
bool shouldOfferContactPrompt(const HubDirectoryProvider& hub) {
    return contact_rules::shouldOfferContactPrompt(hub.config().has_value(), hub.contactCard(), hub.followers());
}

// The sheet keeps a reference to the hub, which must therefore outlive both the sheet and this
// coroutine.
QCoro::Task<> showContactCardSheet(QWidget* context, HubDirectoryProvider& hub, TranslateFn translate) {
    QPointer<ContactCardSheet> sheet = new ContactCardSheet(hub, std::move(translate), context ? context->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The frame owns this object, and the connections below use it as their context. They end with
    // it, so the destroyed signal of a sheet deleted later finds no dangling pointer.
    auto closed = std::make_unique<CardSheetClosed>();
    CardSheetClosed* out = closed.get();
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(); });
    // Covers a sheet that is deleted with its parent window without being closed first; the wait
    // would otherwise go on for good.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(); });
    sheet->show();
    // ready is sent through the event loop, so it cannot go out before this wait has begun, even
    // if the sheet closes during show().
    co_await qCoro(out, &CardSheetClosed::ready);
    // The guard is null when the sheet has already been deleted, by its close attribute or with
    // its parent.
    if (sheet) sheet->deleteLater();
}

}  // namespace contact_card_prompt

#include "contact_card_views.moc"
