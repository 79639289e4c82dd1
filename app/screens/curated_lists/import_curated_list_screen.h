#pragma once

// The catalogue of the curated lists that ship with the application, category by category: for
// each list its description, languages and tags, how many of its books the library holds, how
// many of the others libraries of the network offer, a preview of its books and the import.
// Opened as a page on top; it closes with true after an import that brought in a book.
//
// Only the last category chosen is ever shown: a network answer for an earlier choice is
// dropped, and each choice starts with no network marks.

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/curated_list.h"
#include "screens/curated_lists/curated_import_dialog.h"
#include "utils/translation_lookup.h"

class CuratedListsService;
class LendingBackend;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class ShellNavigator;

class ImportCuratedListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportCuratedListScreen)

public:
    struct Dependencies {
        // The books, shelves and collections, the languages and the refresh the import uses.
        CuratedImportDialog::Services import;
        // Who offers which ISBN in the network; null: no network marks.
        LendingBackend* lending = nullptr;
        // Null: CuratedListsService::instance().
        CuratedListsService* lists = nullptr;
        // Null: the shell's around the page.
        ShellNavigator* navigator = nullptr;
        // Unset: CuratedImportDialog::show with `import`.
        std::function<QCoro::Task<std::optional<int>>(QWidget* context, CuratedList list)> importList;
    };

    explicit ImportCuratedListScreen(Dependencies deps, QWidget* parent = nullptr);
    ~ImportCuratedListScreen() override;

    // Digits and upper-case "X" only.
    static QString cleanIsbn(const QString& isbn);
    // The book's edition for `language` when the list names one, else its ISBN; cleaned.
    static QString chosenIsbn(const CuratedBook& book, const QString& language);
    // Each code's own name ("Français"), else the code in upper case; joined by ", ".
    static QString languageLabel(const QStringList& codes);

    int countOwnedBooks(const CuratedList& list, const QString& language) const;
    int countNetworkBooks(const CuratedList& list, const QString& language) const;

    QString displayLanguage() const;
    QSet<QString> readerLanguages() const;

    bool isLoading() const { return _isLoading; }
    bool isImporting() const { return _isImporting; }
    const QList<CuratedCategory>& categories() const { return _categories; }
    const std::optional<QString>& selectedCategoryId() const { return _selectedCategoryId; }
    const QList<CuratedList>& lists() const { return _lists; }
    const QSet<QString>& libraryIsbns() const { return _libraryIsbns; }
    const QSet<QString>& networkIsbns() const { return _networkIsbns; }
    bool showsOtherLanguages() const { return _showOtherLanguages; }
    // The network lookups that have ended (tests wait for them), stale ones included.
    int networkLookupsDone() const { return _networkLookupsDone; }
    bool libraryLoaded() const { return _libraryLoaded; }
    int columns() const { return _columns; }

    // The category chips, in index order.
    QList<QPushButton*> chips() const;
    // The list cards shown, in order (each named "curatedListCard", its list id as property "listId").
    QList<QWidget*> cards() const;
    QWidget* cardOf(const QString& listId) const;
    // Null unless both language sections exist.
    QPushButton* otherLanguagesToggle() const { return _otherToggle; }
    // "importing", "loading", "empty" or "lists".
    QString shownView() const;

    void selectCategory(const QString& categoryId);
    void toggleOtherLanguages();
    QCoro::Task<> importList(CuratedList list);

signals:
    // The view changed (tests follow it).
    void settled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tr_(const char* key) const;
    void loadCategories();
    QCoro::Task<> loadLibraryIsbns();
    QCoro::Task<> loadNetworkAvailability(quint64 selection);
    void rebuild();
    void rebuildChips();
    void rebuildLists();
    QWidget* buildListCard(const CuratedList& list, const QString& language, QWidget* parent);
    void addGridRows(QVBoxLayout* column, const QList<CuratedList>& lists, const QString& language, QWidget* parent);
    QWidget* sectionHeader(const QString& text, QWidget* parent) const;

    Dependencies _deps;
    CuratedListsService* _service;
    bool _isLoading = true;
    bool _isImporting = false;
    QList<CuratedCategory> _categories;
    std::optional<QString> _selectedCategoryId;
    QList<CuratedList> _lists;
    QSet<QString> _libraryIsbns;
    bool _showOtherLanguages = false;
    QSet<QString> _networkIsbns;
    // Raised by every category choice; an answer for an older one is dropped.
    quint64 _selection = 0;
    int _networkLookupsDone = 0;
    bool _libraryLoaded = false;
    int _columns = 1;

    QStackedWidget* _stack = nullptr;
    QWidget* _importingPage = nullptr;
    QWidget* _mainPage = nullptr;
    QScrollArea* _chipStrip = nullptr;
    QStackedWidget* _content = nullptr;
    QWidget* _loadingPane = nullptr;
    QLabel* _emptyLabel = nullptr;
    QScrollArea* _listScroll = nullptr;
    QPushButton* _otherToggle = nullptr;
};
