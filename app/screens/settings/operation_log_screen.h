#pragma once

// The operation log viewer ("/operation-log"): summary counts, a debounced search, filters by
// entity type, operation and status, one page of entries as cards, and paging. Its filters and
// page live in the operation log holder, so they outlast the screen.

#include <QWidget>

#include "utils/translation_lookup.h"

class OperationLogEntriesModel;
class OperationLogProvider;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class ShellNavigator;

class OperationLogScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperationLogScreen)

public:
    struct Dependencies {
        OperationLogProvider* log = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
    };

    static constexpr int kSearchDebounceMs = 300;
    static constexpr int kOneRowWidth = 376;

    explicit OperationLogScreen(Dependencies deps, QWidget* parent = nullptr);

    OperationLogEntriesModel* model() const { return _model; }
    QListView* entriesView() const { return _view; }
    QLineEdit* searchField() const { return _search; }
    bool searchShown() const;
    // Shows or hides the search bar; hiding it clears the search.
    void toggleSearch();
    // Fires the pending search at once (tests).
    void flushSearch();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tr(const QString& key) const;
    void rebuild();
    void placeCounts();
    void openFilterMenu(int which);
    void goBack();

    Dependencies _deps;
    QToolButton* _searchToggle = nullptr;
    QWidget* _countsHost = nullptr;
    QGridLayout* _counts = nullptr;
    QList<QWidget*> _countCards;
    QList<QLabel*> _countValues;
    QWidget* _searchBar = nullptr;
    QLineEdit* _search = nullptr;
    QTimer* _debounce = nullptr;
    QList<QToolButton*> _filterChips;
    QPushButton* _clearFilters = nullptr;
    QStackedWidget* _body = nullptr;
    OperationLogEntriesModel* _model = nullptr;
    QListView* _view = nullptr;
    QWidget* _paging = nullptr;
    QToolButton* _prev = nullptr;
    QToolButton* _next = nullptr;
    QLabel* _pageInfo = nullptr;
    int _countsColumns = 0;
};
