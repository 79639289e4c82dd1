#pragma once

// The quick-actions sheet that every app bar opens: a title, a search field that suggests up to
// four actions, the add-a-book button, a row of three action cards and the screen's own extra
// views. Every action closes the sheet before it navigates; the create-shelf and inventory
// dialogs open over the sheet and close it themselves when they complete.

#include <functional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "utils/translation_lookup.h"
#include "widgets/shell/quick_action_registry.h"
#include "widgets/shell/tomekin_app_bar.h"

class CatalogueBackend;
class PreferencesStore;
class QDialog;
class QFrame;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QuickActionCard;
class ShellNavigator;

// What the sheet and its dialogs reach.
struct QuickActionsServices {
    ShellNavigator* navigator = nullptr;
    // The shelves the create-shelf and inventory dialogs list and add to.
    CatalogueBackend* catalogue = nullptr;
    // Null: the process-wide store.
    PreferencesStore* preferences = nullptr;
    TranslateFn translate;
    // Shows this library's invitation over the given window; unset while the network screens are
    // not there, and the action then does nothing.
    std::function<void(QWidget* window)> showInviteScreen;
    // Whether shelves nest; unset: the process-wide switch.
    std::function<bool()> hierarchicalShelves;
};

using QuickActionHandlers = QHash<QString, std::function<void()>>;

// The search field of the sheet and the actions it suggests while the user types.
class ActionSearchBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionSearchBar)

public:
    ActionSearchBar(QuickActionsServices services, std::function<void()> onBookAdded, QWidget* parent = nullptr);

    QLineEdit* field() const { return _field; }
    const QList<QuickActionDef>& suggestions() const { return _suggestions; }
    QList<QPushButton*> suggestionRows() const;
    void executeAction(const QuickActionDef& action);
    // The keyboard's search key: the book list's search with the text.
    void submit();

signals:
    void suggestionsChanged();

private:
    void _onChanged(const QString& text);

    QuickActionsServices _services;
    std::function<void()> _onBookAdded;
    QLineEdit* _field = nullptr;
    QFrame* _box = nullptr;
    QList<QuickActionDef> _suggestions;
};

class QuickActionsSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuickActionsSheet)

public:
    QuickActionsSheet(QuickActionsServices services, QuickActionsRequest request, QWidget* parent = nullptr);
    ~QuickActionsSheet() override;

    // What TomekinAppBar opens: a new sheet for each request.
    static std::function<QWidget*(const QuickActionsRequest&)> factory(QuickActionsServices services);

    // One handler per action id; `context` lies inside the open sheet (each handler closes it),
    // `onDone` runs when the screen a handler opened closes, whatever it reports.
    static QuickActionHandlers buildCommonHandlers(QWidget* context, const QuickActionsServices& services,
                                                   std::function<void()> onDone);
    static QDialog* showCreateShelfDialog(QWidget* context, const QuickActionsServices& services,
                                          std::function<void()> onCreated = {});
    static QDialog* showShelfPickerForInventory(QWidget* context, const QuickActionsServices& services,
                                                std::function<void()> onDone = {});
    // Closes the sheet around `context`, if any.
    static void closeSheetOf(QWidget* context);

    ActionSearchBar* searchBar() const { return _searchBar; }
    QPushButton* addButton() const { return _addButton; }
    QList<QWidget*> cardRow() const { return _cards; }

    QSize sizeHint() const override;

private:
    void _onAddPressed();
    void _onScanPressed();
    void _onSearchPressed();
    QWidget* _buildThirdCard(QWidget* parent);

    QuickActionsServices _services;
    QuickActionsRequest _request;
    QScrollArea* _scroll = nullptr;
    QWidget* _inner = nullptr;
    ActionSearchBar* _searchBar = nullptr;
    QPushButton* _addButton = nullptr;
    QList<QWidget*> _cards;
    // The screen's views shown here; handed back to their owner when the sheet goes.
    QList<QPair<QPointer<QWidget>, QPointer<QWidget>>> _borrowed;
};
