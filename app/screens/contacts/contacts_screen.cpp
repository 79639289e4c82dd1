/*
 * Shows the address book as a sorted list with buttons to add a contact and, when there is a
 * directory, to open the own card. reload starts a coroutine that fetches the contacts, sorts them
 * and hands them to the model through showContacts; opening or adding a contact pushes a page and
 * reads the list again on return. A banner inviting the user to fill in the own card comes and
 * goes with the directory's state. The coroutines hold a guarded pointer to the screen and test it
 * after each wait, as the screen may be gone by then.
 */
#include "screens/contacts/contacts_screen.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "data/repositories/contact_repository.h"
#include "state/hub_directory_provider.h"
#include "screens/contacts/contact_card_views.h"
#include "screens/contacts/contact_list_cards.h"
#include "screens/contacts/contact_form_parts.h"
#include "screens/contacts/contact_rules.h"
#include "theme/material_palette.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The caller's label is both the visible text and what assistive tools read. The radius of 20 is
// half the minimum height of 40, which gives round ends.
QPushButton* contactsToolButton(const QString& icon, const QString& label, const QString& name, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* b = new QPushButton(material_icon::icon(icon, theme.colors.primary, 18), label, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2; border-radius: 20px;"
                                    " padding: 6px 14px; font-weight: 600; } QPushButton:focus { border: 2px solid %1; }")
                         .arg(cssColor(theme.colors.primary), cssColor(theme.colors.outline)));
    return b;
}

}  // namespace

// Builds the widgets first and starts the loads last, because showContacts and refreshBanner use
// the list, the model and the banner's slot.
ContactsScreen::ContactsScreen(ContactScreenDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("contactsScreen"));
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = translate(QStringLiteral("contacts_title"));
        return options;
    });
    auto* holder = new QWidget(this);
    QWidget* column = centredColumn(holder, QMargins(16, 16, 16, 16), 720);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    outer->addWidget(holder, 1);

    auto* tools = new QHBoxLayout;
    tools->setSpacing(8);
    _add = contactsToolButton(QStringLiteral("person_add"), translate(QStringLiteral("add_contact_title")),
                              QStringLiteral("contactsAddButton"), column);
    connect(_add, &QPushButton::clicked, this, [this] { zone::spawn(addContact()); });
    tools->addWidget(_add);
    // Without a directory the button is not created, so _ownCard is not set here.
    if (_deps.hub) {
        _ownCard = contactsToolButton(QStringLiteral("contact_mail"), translate(QStringLiteral("my_contact_details_title")),
                                      QStringLiteral("contactsOwnCardButton"), column);
        connect(_ownCard, &QPushButton::clicked, this, [this] { zone::spawn(openOwnCard()); });
        tools->addWidget(_ownCard);
    }
    tools->addStretch(1);
    v->addLayout(tools);
    // An empty layout that marks the banner's place between the buttons and the list, so it can be
    // added later without moving anything else.
    _bannerSlot = new QVBoxLayout;
    _bannerSlot->setContentsMargins(0, 0, 0, 0);
    v->addLayout(_bannerSlot);

    _model = new ContactListModel(this);
    _list = new QListView(column);
    _list->setObjectName(QStringLiteral("contactsList"));
    _list->setAccessibleName(translate(QStringLiteral("contacts_title")));
    _list->setFrameShape(QFrame::NoFrame);
    // The same 28 pixels at which the delegate draws its avatars; a smaller size here would shrink
    // them.
    _list->setIconSize(QSize(28, 28));
    _list->setSpacing(2);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lists are laid out a batch at a time, so the first rows show at once.
    _list->setLayoutMode(QListView::Batched);
    _list->setBatchSize(64);
    // A view does not take ownership of its delegate, so the list is made its parent.
    _list->setItemDelegate(new ContactCardDelegate(_list));
    _list->setModel(_model);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; color: %1; }"
                                        "QListView::item { padding: 8px; border-radius: 10px; }"
                                        "QListView::item:selected { background: %2; color: %1; }"
                                        "QListView:focus { outline: none; }")
                             .arg(cssColor(theme.colors.onSurface), cssColor(withAlpha(theme.colors.primary, 0.16))));
    connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { zone::spawn(openContact(index.row())); });
    v->addWidget(_list, 1);
    // Shares the column with the list; showContacts shows one of the two and hides the other.
    _empty = contact_parts::mutedText(translate(QStringLiteral("contacts_empty")), column);
    _empty->setObjectName(QStringLiteral("contactsEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->hide();
    v->addWidget(_empty);
    v->addStretch(0);

    auto* shortcut = new QShortcut(QKeySequence::New, this);
    // Limits the shortcut to when the focus is inside this screen, so it does not fire from other
    // pages in the same window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] { zone::spawn(addContact()); });
    if (_deps.hub) {
        // With this screen as the receiver, the connection ends when the screen is destroyed.
        connect(_deps.hub, &HubDirectoryProvider::changed, this, &ContactsScreen::refreshBanner);
        zone::spawn(loadPrompt());
    }
    reload();
}

ContactsScreen::~ContactsScreen() = default;

ContactPromptBanner* ContactsScreen::banner() const { return _banner.data(); }

QString ContactsScreen::translate(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

void ContactsScreen::reload() { zone::spawn(load()); }

// Each call takes a new number before it waits. If load 1 ends after load 2 has started, 1 no
// longer equals _generation and its result is dropped, while load 2 fills the list.
QCoro::Task<> ContactsScreen::load() {
    QPointer<ContactsScreen> self(this);
    const quint64 mine = ++_generation;
    ++_running;
    // Named: temporaries in an awaited call are not safe with GCC 12.
    const std::optional<QString> anyType, anyIsbn;
    const std::optional<int> anyLibrary;
    QList<Contact> loaded = co_await _deps.contacts->getContacts(anyType, anyLibrary, anyIsbn);
    if (!self) co_return;
    // Lowered before the check for a newer load, since an outdated load has ended as well.
    --_running;
    // An older load that ends late does not replace a newer one.
    if (mine != _generation) co_return;
    // Compares by the user's locale, and being stable it leaves contacts with the same full name
    // in the order they were loaded.
    std::stable_sort(loaded.begin(), loaded.end(), [](const Contact& a, const Contact& b) {
        return QString::localeAwareCompare(a.fullName(), b.fullName()) < 0;
    });
    _contacts = std::move(loaded);
    ++_loads;
    showContacts();
}

// Rebuilds all rows from _contacts and lets the model work out the difference. Row numbers in the
// view and in _contacts stay the same, which openContact relies on.
void ContactsScreen::showContacts() {
    // Read before setRows, because removals and insertions in the model move the current index.
    const int current = _list->currentIndex().row();
    QList<ContactListRow> rows;
    rows.reserve(_contacts.size());
    for (const Contact& c : _contacts) {
        QStringList details{translate(contact_rules::roleKey(c.type()))};
        // One way to reach the contact is enough: the phone appears only when there is no e-mail
        // text.
        if (c.email() && !c.email()->isEmpty()) details << *c.email();
        else if (c.phone() && !c.phone()->isEmpty()) details << *c.phone();
        rows.append({.key = c.id().value_or(QString()),
                     .name = c.fullName(),
                     .details = std::move(details),
                     .avatarIcon = contact_rules::avatarIcon(c.type()),
                     .avatarColor = contact_rules::isBorrower(c.type()) ? material_palette::kBlue600 : QColor(0x8E24AA)});
    }
    _model->setRows(std::move(rows));
    _list->setVisible(!_contacts.isEmpty());
    _empty->setVisible(_contacts.isEmpty());
    // The same row stays current, as the list is read again after each page.
    if (!_contacts.isEmpty()) _list->setCurrentIndex(_model->index(std::clamp(current, 0, int(_contacts.size()) - 1)));
}

QCoro::Task<> ContactsScreen::openContact(int row) {
    // The row comes from a view index, so it is checked against the contacts held now.
    if (row < 0 || row >= _contacts.size() || !_deps.navigator) co_return;
    QPointer<ContactsScreen> self(this);
    // A copy, because a reload during the wait may replace _contacts.
    const Contact contact = _contacts[row];
    const QString location = QStringLiteral("/contacts/") + QString::fromLatin1(QUrl::toPercentEncoding(contact.id().value_or(QString())));
    const QVariant extra = QVariant::fromValue(contact);
    co_await _deps.navigator->push(location, extra);
    if (!self) co_return;
    // Reads the list again whatever the page returned, so changes made there show up.
    reload();
}

QCoro::Task<> ContactsScreen::addContact() {
    if (!_deps.navigator) co_return;
    QPointer<ContactsScreen> self(this);
    const QString location = QStringLiteral("/contacts/add");
    // Left empty, so the form opens for a new contact rather than for editing.
    const QVariant extra;
    const QVariant result = co_await _deps.navigator->push(location, extra);
    if (!self) co_return;
    // Only a returned contact means that something was saved; leaving the form without one keeps
    // the list as it is.
    if (result.metaType() == QMetaType::fromType<Contact>()) reload();
}

QCoro::Task<> ContactsScreen::openOwnCard() {
    if (!_deps.hub) co_return;
    QPointer<ContactsScreen> self(this);
    const TranslateFn translateFn = [this](const QString& key) { return translate(key); };
    co_await contact_card_prompt::showContactCardSheet(this, *_deps.hub, translateFn);
    if (!self) co_return;
    // The card may have been filled in on the sheet, in which case the banner has to go.
    refreshBanner();
}

// Loads the own card and then the followers, one after the other, before it decides on the banner.
QCoro::Task<> ContactsScreen::loadPrompt() {
    QPointer<ContactsScreen> self(this);
    HubDirectoryProvider* hub = _deps.hub;
    co_await hub->contact().loadContactInfo();
    if (!self) co_return;
    co_await hub->follows().loadFollowers();
    if (!self) co_return;
    refreshBanner();
}

// Brings the banner in line with the present state. It may be called at any time and returns at
// once when the banner already matches, so repeated change signals do no harm.
void ContactsScreen::refreshBanner() {
    const bool offer = _deps.hub && !_bannerDismissed && contact_card_prompt::shouldOfferContactPrompt(*_deps.hub);
    if (offer == static_cast<bool>(_banner)) return;
    if (!offer) {
        _banner->hide();
        // Deletion waits for the event loop, so the banner is hidden now and the pointer cleared;
        // otherwise the next call would still count it as present.
        _banner->deleteLater();
        _banner = nullptr;
        return;
    }
    const TranslateFn translateFn = [this](const QString& key) { return translate(key); };
    _banner = new ContactPromptBanner(
        translateFn, [this] { zone::spawn(openOwnCard()); },
        [this] {
            // Dismissed for as long as the screen is shown.
            _bannerDismissed = true;
            if (_banner) _banner->deleteLater();
            _banner = nullptr;
            // The focus may have been on the banner, so it moves to the list and keyboard users
            // keep their place.
            _list->setFocus(Qt::OtherFocusReason);
        },
        this);
    _bannerSlot->addWidget(_banner);
}
