#pragma once

// The external search (route "/search/external"): searches the public book services through
// the core's unified search with a query, author, subject, language and source, and shows the
// answer grouped by work (one work card each) or as a flat list of editions. In add mode a
// result becomes a new book (or, for a catalogued ISBN, a copy of the existing one); in attach
// mode the screen closes with the chosen result, for the screen that asked to complete a book.
// It closes with true when something was added during the visit.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/external_search/external_search_rules.h"
#include "utils/translation_lookup.h"
#include "utils/work_grouping.h"
#include "widgets/messages/milestone_display.h"

class Book;
class CatalogueBackend;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class ShellNavigator;

class ExternalSearchScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExternalSearchScreen)

public:
    enum class DuplicateChoice { Cancel, View, Copy };

    struct Dependencies {
        CatalogueBackend* catalogue = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The user's reading languages, in their order.
        std::function<QStringList()> readingLanguages;
        // The display language's code ("fr" turns the BnF source on by default).
        std::function<QString()> displayLanguage;
        // After a book or copy was added: lists refreshed, the hub catalogue marked.
        std::function<void()> booksChanged;
        // Unset: the platform's connectivity check.
        std::function<QCoro::Task<bool>()> isOnline;
        // Unset: the system browser.
        std::function<void(const QString& url)> openPage;
        // Unset: the dialog.
        std::function<QCoro::Task<DuplicateChoice>(QWidget* context, Book existing)> askDuplicate;
        // The +1 animation; unset: none.
        std::function<void(QWidget* context)> plusOne;
        // The levels before a book is added, and the celebration of what it raised.
        MilestoneHooks milestones;
    };

    ExternalSearchScreen(external_search_rules::RouteInputs inputs, Dependencies deps, QWidget* parent = nullptr);
    ~ExternalSearchScreen() override;

    // The state, for the section widgets and the tests.
    bool isSearching() const { return _searching; }
    bool isAttachMode() const { return _attach; }
    bool addedSomething() const { return _addedSomething; }
    bool sourcesLoaded() const { return _sourcesLoaded; }
    bool groupedView() const { return _grouped; }
    bool filtersOpen() const { return _filtersOpen; }
    bool quotaNotice() const { return _quotaNotice; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& results() const { return _results; }
    const QList<SearchWork>& works() const { return _works; }
    const QList<external_search_rules::SourceOption>& sourceOptions() const { return _sourceOptions; }
    std::optional<QString> selectedSource() const { return _selectedSource; }
    std::optional<QString> languageFilter() const { return _languageFilter; }
    QLineEdit* queryField() const { return _query; }
    QLineEdit* authorField() const { return _author; }
    QLineEdit* subjectField() const { return _subject; }
    QComboBox* languageBox() const { return _language; }
    QPushButton* searchButton() const { return _searchButton; }
    QToolButton* filtersButton() const { return _filtersButton; }
    QWidget* sourceChips() const { return _chips; }
    QWidget* resultsBody() const { return _list; }
    QStackedWidget* body() const { return _body; }

    // The actions, as the buttons and keys run them.
    QCoro::Task<> search();
    void chooseSource(const std::optional<QString>& value);
    void chooseLanguage(const std::optional<QString>& value);
    void setGroupedView(bool grouped);
    void toggleFilters();
    QCoro::Task<> addBook(QJsonObject result);
    void takeEdition(const QJsonObject& result);
    QCoro::Task<> openResultPage(QJsonObject result);
    void leave();

    QList<SearchWork> groupResultsByWork(const QList<QJsonObject>& results) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    QWidget* buildSearchRow();
    QWidget* buildFilters();
    void rebuildChips();
    void rebuildLanguageItems();
    void refresh();
    void rebuildResults();
    QCoro::Task<> loadEnabledSources();
    bool anyFieldFilled() const;
    QString tr_(const QString& key) const;
    QCoro::Task<DuplicateChoice> askDuplicate(Book existing);

    external_search_rules::RouteInputs _inputs;
    Dependencies _deps;
    bool _searching = false;
    std::optional<QString> _error;
    QList<QJsonObject> _results;
    QList<SearchWork> _works;
    QList<external_search_rules::SourceOption> _sourceOptions;
    bool _sourcesLoaded = false;
    std::optional<QString> _selectedSource;
    std::optional<QString> _languageFilter;
    bool _grouped = true;
    bool _filtersOpen = false;
    bool _googleKeyPresent = false;
    bool _quotaNotice = false;
    bool _attach = false;
    QString _attachTitle;
    std::optional<QString> _attachAuthor;
    bool _initialQueryTaken = false;
    bool _addedSomething = false;
    bool _closed = false;
    bool _started = false;

    QLineEdit* _query = nullptr;
    QLineEdit* _author = nullptr;
    QLineEdit* _subject = nullptr;
    QComboBox* _language = nullptr;
    QPushButton* _searchButton = nullptr;
    QToolButton* _filtersButton = nullptr;
    QWidget* _chips = nullptr;
    QWidget* _filters = nullptr;
    QLabel* _errorLabel = nullptr;
    QWidget* _summaryRow = nullptr;
    QLabel* _workCount = nullptr;
    QToolButton* _carouselButton = nullptr;
    QToolButton* _listButton = nullptr;
    QStackedWidget* _body = nullptr;
    QWidget* _skeleton = nullptr;
    QWidget* _empty = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};
