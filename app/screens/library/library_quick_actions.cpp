/*
 * Fills a host widget with one row of cards for a library tab. Each build empties the existing row
 * first, so it can be repeated on the same host when the tab or the services change. The books and
 * shelves tabs get one configurable card for each entry of the slot table, while the collections
 * tab gets two fixed cards that call the hooks.
 */
#include "screens/library/library_quick_actions.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPointer>
#include <QWidget>

#include "platform/preferences_store.h"
#include "theme/material_palette.h"
#include "widgets/shell/action_card.h"

namespace library_quick_actions {

namespace {

// These have to match the page order of the library screen, which passes its current index, or -1
// to ask for an empty row.
constexpr int kBooksTab = 0;
constexpr int kShelvesTab = 1;
constexpr int kCollectionsTab = 2;
constexpr int kGap = 12;

// Reuses the host's row layout or installs one, then clears it. A host with a different kind of
// layout would not get a new one, as a widget accepts only one layout.
QHBoxLayout* emptiedRow(QWidget* host) {
    auto* row = qobject_cast<QHBoxLayout*>(host->layout());
    if (!row) {
        row = new QHBoxLayout(host);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kGap);
    }
    // takeAt returns null once the row is empty. Deleting the item does not delete its widget, so
    // the card is hidden at once and deleted later, which keeps it alive if the rebuild was
    // started from its own click.
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    return row;
}

}  // namespace

// Each slot offers the same six actions, with its own default listed first.
const QList<Slot>& slotTable() {
    static const QList<Slot> table = {
        {QStringLiteral("_slot_1"),
         QStringLiteral("batch_scan"),
         {QStringLiteral("batch_scan"), QStringLiteral("share_library"), QStringLiteral("manage_shelves"),
          QStringLiteral("inventory"), QStringLiteral("create_shelf"), QStringLiteral("import_csv")}},
        {QStringLiteral("_slot_2"),
         QStringLiteral("create_shelf"),
         {QStringLiteral("create_shelf"), QStringLiteral("batch_scan"), QStringLiteral("manage_shelves"),
          QStringLiteral("inventory"), QStringLiteral("share_library"), QStringLiteral("import_csv")}},
        {QStringLiteral("_slot_3"),
         QStringLiteral("manage_shelves"),
         {QStringLiteral("manage_shelves"), QStringLiteral("batch_scan"), QStringLiteral("share_library"),
          QStringLiteral("inventory"), QStringLiteral("create_shelf"), QStringLiteral("import_csv")}},
    };
    return table;
}

// Joined with a slot's suffix this gives the preference key: tab 0 and "_slot_1" make
// "library_books_slot_1", tab 1 makes "library_shelves_slot_1". Changing either part loses track
// of choices already stored.
QString prefixForTab(int tab) {
    if (tab == kBooksTab) return QStringLiteral("library_books");
    if (tab == kShelvesTab) return QStringLiteral("library_shelves");
    return {};
}

void buildInto(QWidget* host, int tab, const Hooks& hooks) {
    QHBoxLayout* row = emptiedRow(host);
    const TranslateFn translate =
        hooks.services.translate ? hooks.services.translate : TranslateFn([](const QString& key) { return key; });
    if (tab == kBooksTab || tab == kShelvesTab) {
        // The handlers close the sheet around `host` when they run, wherever it is shown.
        const QuickActionHandlers handlers = QuickActionsSheet::buildCommonHandlers(host, hooks.services, hooks.onDone);
        PreferencesStore& preferences =
            hooks.services.preferences ? *hooks.services.preferences : PreferencesStore::instance();
        const QString prefix = prefixForTab(tab);
        for (const Slot& slot : slotTable()) {
            const QString key = slotKey(prefix, slot);
            auto* card = new ConfigurableActionCard(key, slot.defaultAction, slot.allowed, handlers, preferences, translate, host);
            card->setObjectName(QStringLiteral("libraryQuickSlot:") + key);
            row->addWidget(card, 1);
        }
        return;
    }
    if (tab != kCollectionsTab) return;
    struct Entry {
        const char* id;
        const char* icon;
        QColor color;
        std::function<void(QWidget*)> run;
    };
    const Entry entries[] = {{"discover", "auto_awesome", material_palette::kPurple, hooks.discover},
                             {"import_list", "file_open", material_palette::kBlue, hooks.importList}};
    for (const Entry& entry : entries) {
        const QString id = QLatin1String(entry.id);
        auto* card = new QuickActionCard(QLatin1String(entry.icon), entry.color, translate(id), {}, {}, false, host);
        card->setObjectName(QStringLiteral("libraryQuickAction:") + id);
        QPointer<QuickActionCard> self(card);
        std::function<void(QWidget*)> run = entry.run;
        QObject::connect(card, &QAbstractButton::clicked, card, [self, run] {
            // The hook may be empty, and it may close the sheet around the card, so nothing here
            // touches the card after the call.
            if (self && run) run(self);
        });
        row->addWidget(card, 1);
    }
}

}  // namespace library_quick_actions
