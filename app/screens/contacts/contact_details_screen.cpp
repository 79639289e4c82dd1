/*
 * Shows one contact as a scrolling page under an app bar and keeps it current after edits and
 * borrowings. The constructor builds the fixed frame once, while rebuild() replaces everything
 * inside the scroll column from _contact. Both user actions run as coroutines that may outlive the
 * page, so they watch it through a QPointer and touch members after a wait only if it still
 * exists. A running count spans both and is what idle() reports.
 */
#include "screens/contacts/contact_details_screen.h"

#include <QAbstractButton>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "data/repositories/contact_repository.h"
#include "state/theme_provider.h"
#include "screens/contacts/contact_form_parts.h"
#include "screens/contacts/contact_page_sections.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

ContactDetailsScreen::ContactDetailsScreen(Contact contact, ContactScreenDeps deps, QWidget* parent)
    : QWidget(parent), _contact(std::move(contact)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("contactDetailsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = translate(QStringLiteral("contact_details_title"));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("contactDetailsBack"));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        QAbstractButton* editButton = buildHeaderIconButton(QStringLiteral("edit"), translate(QStringLiteral("tooltip_edit_contact")));
        editButton->setObjectName(QStringLiteral("contactEditAction"));
        connect(editButton, &QAbstractButton::clicked, this, [this] { edit(); });
        options.actions = {editButton};
        return options;
    });
    QWidget* column = contact_parts::centredScrollColumn(outer, QStringLiteral("contactDetailsScroll"), this);
    _body = new QVBoxLayout(column);
    _body->setContentsMargins(0, 0, 0, 0);
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this);
    // Fires only while focus is on this page or one of its children, so Ctrl+E typed elsewhere in
    // the window does not open this contact's editor.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { edit(); });
    rebuild();
}

ContactDetailsScreen::~ContactDetailsScreen() = default;

// Without a translate function the key itself is shown, so labels are never blank for that reason.
QString ContactDetailsScreen::translate(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

void ContactDetailsScreen::rebuild() {
    ++_rebuilds;
    // Must be read before the old content is hidden, since hiding a focused widget takes its focus
    // away.
    const bool hadFocus = _borrow && _borrow->hasFocus();
    // Later: the borrowing button may be the one whose press led here.
    if (_content) {
        // Taken out of the layout and hidden at once, because deleteLater() leaves the old content
        // alive until the event loop runs and it would otherwise show beside the new one.
        _body->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
    }
    // The old button dies with the old content. Clearing the raw pointer keeps borrowButton() from
    // returning it when the condition below builds no new one.
    _borrow = nullptr;
    auto* content = new QWidget(_body->parentWidget());
    content->setObjectName(QStringLiteral("contactDetailsContent"));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    const TranslateFn translateFn = [this](const QString& key) { return translate(key); };
    v->addWidget(contact_page::header(_contact, translateFn, content));
    if (_deps.theme && _deps.theme->canBorrowBooks() && _deps.borrowFromContact) {
        const QColor teal(0x00796B);
        _borrow = new QPushButton(material_icon::icon(QStringLiteral("menu_book"), Qt::white, 20),
                                  QStringLiteral("  ") + translate(QStringLiteral("borrow_from_contact")), content);
        _borrow->setObjectName(QStringLiteral("contactBorrowButton"));
        _borrow->setCursor(Qt::PointingHandCursor);
        _borrow->setMinimumHeight(48);
        // The resting border has the background's colour, so focus changes only the border colour
        // and the button keeps its size.
        _borrow->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: 2px solid %1; border-radius: 12px;"
                                              " padding: 10px 16px; font-weight: 600; }"
                                              "QPushButton:focus { border-color: %2; }")
                                   .arg(cssColor(teal), cssColor(ThemeData::current().colors.onSurface)));
        connect(_borrow, &QPushButton::clicked, this, [this] { zone::spawn(borrow()); });
        v->addWidget(_borrow);
    }
    v->addWidget(contact_page::infoCards(_contact, translateFn, content));
    v->addStretch(1);
    _body->addWidget(content);
    _content = content;
    // Keyboard users stay on the button across a rebuild. If focus was elsewhere it is left alone.
    if (hadFocus && _borrow) _borrow->setFocus(Qt::OtherFocusReason);
}

void ContactDetailsScreen::edit() { zone::spawn(editContact()); }

QCoro::Task<> ContactDetailsScreen::editContact() {
    // Leaves before the count is raised, so idle() stays true when there is nowhere to navigate.
    if (!_deps.navigator) co_return;
    QPointer<ContactDetailsScreen> self(this);
    // A count rather than a flag, as an edit and a borrowing can overlap: with both running it is
    // 2, and idle() turns true only after both have finished.
    ++_running;
    const QString location = QStringLiteral("/contacts/add");
    const QVariant extra = QVariant::fromValue(_contact);
    const QVariant result = co_await _deps.navigator->push(location, extra);
    if (!self) co_return;
    // Only a real bool true triggers a reload. An empty result, or a string such as "true" that
    // toBool() would convert, leaves the page as it is.
    if (result.metaType() == QMetaType::fromType<bool>() && result.toBool()) {
        const QString id = _contact.id().value_or(QString());
        try {
            const Contact fresh = co_await _deps.contacts->getContact(id);
            if (!self) co_return;
            _contact = fresh;
            rebuild();
        } catch (...) {
            // A failed reload is logged and the page goes on showing the previous contact.
            if (!self) co_return;
            qWarning().noquote() << QStringLiteral("Error refreshing contact: ") + errorText(std::current_exception());
        }
    }
    --_running;
}

QCoro::Task<> ContactDetailsScreen::borrow() {
    QPointer<ContactDetailsScreen> self(this);
    ++_running;
    // The copy lives in the coroutine's frame, so an edit that replaces _contact during the wait
    // does not change the contact handed to the callback.
    const Contact shown = _contact;
    const bool recorded = co_await _deps.borrowFromContact(this, shown);
    if (!self) co_return;
    // Redraws from the _contact already held, without fetching it again.
    if (recorded) rebuild();
    --_running;
}
