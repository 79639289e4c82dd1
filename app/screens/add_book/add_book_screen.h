#pragma once

// The screen on which one book of the own library is created (route "/books/add"): by an ISBN
// that is looked up after a duplicate check, by a title chosen among search results, or by
// hand. Closes with the new book's id, the existing book's id after a copy was added to it,
// true after the external search added a book, or nothing when the user leaves.

#include <functional>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/collection.h"
#include "screens/add_book/add_book_neighbours.h"
#include "screens/add_book/add_book_rules.h"
#include "utils/translation_lookup.h"
#include "widgets/book_form/form_frame.h"
#include "widgets/controls/leave_guard.h"

class AuthorChipsEditor;
class BookRefreshNotifier;
class CatalogueBackend;
class CollectionsBackend;
class CoverSlot;
class FlashMessageProvider;
class IsbnField;
class PriceField;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class ShellNavigator;
class StatusChips;
class ThemeProvider;
class ToggleTile;
class ValueChips;

class AddBookScreen final : public QWidget, public LeaveGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddBookScreen)

public:
    struct Inputs {
        std::optional<QString> isbn, collectionId, collectionName, shelfId, shelfName;
    };

    struct Dependencies {
        // The books and their copies; the collections a new book goes into.
        CatalogueBackend* catalogue = nullptr;
        CollectionsBackend* collections = nullptr;
        const ThemeProvider* theme = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        FlashMessageProvider* flashes = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The catalogue's ISBN lookup with the reading languages: the edition, nothing when none
        // was found; a lookup that failed (no source reachable) throws.
        std::function<QCoro::Task<std::optional<BookMetadata>>(QString isbn)> lookupBook;
        // The catalogue's outside search with the UI language (autocomplete mode).
        std::function<QCoro::Task<QList<BookMetadata>>(QString query)> searchBooks;
        // CoverCameraHelper without a book id; unset: the helper itself.
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)> takePhoto;
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent)> pickCoverFile;
        std::optional<bool> cameraAvailable;
        // The discard question; unset: the yes/no dialog.
        std::function<QCoro::Task<bool>(QWidget* context)> confirmDiscard;
        AddBookNeighbours neighbours;
        int isbnDebounceMs = 800;
        int searchDebounceMs = 500;
        int closeDelayMs = 400;
    };

    AddBookScreen(Inputs inputs, Dependencies deps, QWidget* parent = nullptr);
    ~AddBookScreen() override;

    // The state, for the tests and the shell.
    add_book_rules::FormValues formValues() const;
    bool hasFormData() const;
    QString screenTitle() const;
    bool isFetchingIsbn() const { return _isFetchingIsbn; }
    bool isSaving() const { return _isSaving; }
    bool isSearchingTitle() const { return _isSearchingTitle; }
    bool showsDuplicate() const { return _showDuplicate && _existingBook.has_value(); }
    bool saveEnabled() const;
    const std::optional<Book>& existingBook() const { return _existingBook; }
    const std::optional<QString>& createdBookId() const { return _createdBookId; }
    const std::optional<QString>& tempCoverPath() const { return _tempCoverPath; }
    const QList<Collection>& selectedCollections() const { return _selectedCollections; }
    const std::optional<QList<BookMetadata::AuthorProfile>>& authorProfiles() const { return _authorProfiles; }
    int lookupsStarted() const { return _lookupsStarted; }
    int checksumWarnings() const { return _checksumWarnings; }
    bool firstLoadsDone() const { return _firstLoadsDone; }
    // The suggestions shown under the title field.
    const QList<BookMetadata>& suggestions() const { return _suggestionResults; }

    // The actions, as the buttons and keys run them.
    QCoro::Task<> fetchBookDetails(QString isbn);
    QCoro::Task<> saveBook();
    QCoro::Task<> addCopyOfExisting();
    QCoro::Task<> chooseSuggestion(BookMetadata result);
    // Back button and Esc: asks first when the form holds data.
    QCoro::Task<> requestLeave();
    // Closing the window: the same question, without leaving the screen.
    QCoro::Task<bool> confirmLeave() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout();
    QWidget* buildAppBar();
    QWidget* buildDuplicateBanner();
    void onIsbnChanged();
    void onTitleChanged();
    QCoro::Task<> runTitleSearch(QString text, quint64 generation);
    void showSuggestions(const QList<BookMetadata>& results);
    void hideSuggestions();
    void applyForm(const add_book_rules::FormValues& form);
    void refreshState();
    void refreshAuthorCards();
    void setReadingStatus(const QString& value);
    QCoro::Task<> loadFirst();
    QCoro::Task<> takeCover(bool camera);
    QCoro::Task<> openScan();
    QCoro::Task<> openExternalSearch();
    void close(const QVariant& result);
    void message(const QString& text, const QColor& background = QColor());
    QString tr_(const char* key) const;

    Inputs _inputs;
    Dependencies _deps;

    // Form state beside the text fields.
    std::optional<QString> _readingStatus;
    std::optional<QString> _coverUrl;
    std::optional<QString> _tempCoverPath;
    std::optional<QList<BookMetadata::AuthorProfile>> _authorProfiles;
    QStringList _authors;
    QStringList _subjects;
    QList<Collection> _selectedCollections;
    QStringList _digitalFormats{QStringLiteral("paper")};
    bool _owned = true;
    bool _isPrivate = false;
    std::optional<Book> _existingBook;
    bool _isFetchingIsbn = false;
    bool _isSaving = false;
    bool _isSearchingTitle = false;
    bool _skipNextTitleSearch = false;
    bool _lookupFoundTitle = false;
    bool _showDuplicate = false;
    bool _isAddingCopy = false;
    std::optional<QString> _lastLookedUpIsbn;
    std::optional<QString> _lastWarnedIsbn;
    QString _lastIsbnText;
    QString _authorText;
    // The book a save already created: a retry updates it instead of making a second one.
    std::optional<QString> _createdBookId;
    // The stored book names the temporary cover file, which must then outlive the screen.
    bool _tempCoverStored = false;
    bool _firstLoadsDone = false;
    int _lookupsStarted = 0;
    int _checksumWarnings = 0;
    quint64 _searchGeneration = 0;
    QList<BookMetadata> _suggestionResults;

    // Widgets.
    book_form::AppBar _bar;
    QScrollArea* _scroll = nullptr;
    QWidget* _duplicateBanner = nullptr;
    QLabel* _duplicateText = nullptr;
    QPushButton* _addCopyButton = nullptr;
    QLineEdit* _titleField = nullptr;
    QLabel* _titleError = nullptr;
    QListWidget* _suggestionList = nullptr;
    AuthorChipsEditor* _authorEditor = nullptr;
    QWidget* _authorCards = nullptr;
    QVBoxLayout* _authorCardsLayout = nullptr;
    IsbnField* _isbnField = nullptr;
    QWidget* _coverSection = nullptr;
    CoverSlot* _coverSlot = nullptr;
    QLineEdit* _publisherField = nullptr;
    QLineEdit* _yearField = nullptr;
    QPlainTextEdit* _summaryField = nullptr;
    QLineEdit* _pageCountField = nullptr;
    QWidget* _priceSection = nullptr;
    PriceField* _priceField = nullptr;
    ToggleTile* _ownedTile = nullptr;
    QWidget* _formatsSection = nullptr;
    ValueChips* _formatChips = nullptr;
    StatusChips* _statusChips = nullptr;
    QWidget* _privateSection = nullptr;
    ToggleTile* _privateTile = nullptr;
    QTimer* _isbnDebounce = nullptr;
    QTimer* _searchDebounce = nullptr;
    QString _isbnPending;
    QString _searchPending;
};
