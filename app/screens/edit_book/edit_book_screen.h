#pragma once

// The form on which one book of the own library is changed (route "/books/:id/edit"), opened
// from the book's page with the Book. Closes with true when the book was saved, deleted, given a
// new cover, or its genres, shelves or collections changed; with false otherwise.

#include <functional>
#include <optional>

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/collection.h"
#include "models/copy.h"
#include "screens/edit_book/edit_book_rules.h"
#include "utils/translation_lookup.h"
#include "widgets/book_form/book_selectors.h"
#include "widgets/book_form/form_frame.h"
#include "widgets/controls/leave_guard.h"
#include "widgets/messages/milestone_display.h"

class AuthorChipsEditor;
class BookRefreshNotifier;
class CatalogueBackend;
class CollectionsBackend;
class CoverPreview;
class IsbnField;
class PriceField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class ReadingDateField;
class ShellNavigator;
class StatusChips;
class ThemeProvider;
class ToggleTile;
class ValueChips;

// What the edit screen takes from other subsystems. Each entry is optional; an unset one has a
// neutral effect (no mark, the finished-book overlay, no selector shown).
struct EditBookNeighbours : book_selectors::FormSeams {
    // HubDirectoryProvider.markCatalogDirty, then syncCatalogIfDirty (not awaited).
    std::function<void()> markCatalogDirty;
    // BookCompleteCelebration.show; unset: the finished-book overlay.
    std::function<void(QWidget* context, const QString& title, int points, const QString& subtitle)> bookComplete;
    // The levels before the book is saved, and the celebration of what the save raised.
    MilestoneHooks milestones;
    // GenreChipsSelector, HierarchicalTagSelector and CollectionSelector come from the base.
    using SubjectsChanged = book_selectors::SubjectsChanged;
};

class EditBookScreen final : public QWidget, public LeaveGuard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditBookScreen)

public:
    struct Dependencies {
        // The book, its copies and the authors' names.
        CatalogueBackend* catalogue = nullptr;
        // The collections the book is in.
        CollectionsBackend* collections = nullptr;
        const ThemeProvider* theme = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // The catalogue's ISBN lookup with the UI locale: the edition when one was found.
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString isbn)> lookupBook;
        // CoverCameraHelper with the book's id; unset: the helper itself.
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, std::optional<QString> bookId)> takePhoto;
        std::function<QCoro::Task<std::optional<QString>>(QWidget* parent, std::optional<QString> bookId)> pickCoverFile;
        std::optional<bool> cameraAvailable;
        // The delete question; unset: the yes/no dialog.
        std::function<QCoro::Task<bool>(QWidget* context)> confirmDelete;
        // The question before unsaved changes are dropped; unset: the yes/no dialog.
        std::function<QCoro::Task<bool>(QWidget* context)> confirmDiscard;
        // The date picker from `first` to `last`; nothing when cancelled. Unset: the calendar dialog.
        std::function<QCoro::Task<std::optional<QDate>>(QWidget* context, QDate first, QDate last, QDate initial)> pickDate;
        // Drops what was decoded from a local cover file; unset: the cover and pixmap caches.
        std::function<void(const QString& path)> evictImage;
        // Unset: the clock.
        std::function<QDate()> today;
        EditBookNeighbours neighbours;
        int autoFillHighlightMs = 2500;
    };

    EditBookScreen(Book book, Dependencies deps, QWidget* parent = nullptr);
    ~EditBookScreen() override;

    // The state, for the tests and the shell.
    const Book& book() const { return _book; }
    const QString& readingStatus() const { return _readingStatus; }
    const std::optional<QString>& initialStatus() const { return _initialStatus; }
    bool owned() const { return _owned; }
    bool isPrivate() const { return _isPrivate; }
    const std::optional<QString>& copyId() const { return _copyId; }
    const QString& copyStatus() const { return _copyStatus; }
    const std::optional<QString>& coverUrl() const { return _coverUrl; }
    int coverVersion() const { return _coverVersion; }
    const QStringList& authors() const { return _authors; }
    const QStringList& subjects() const { return _subjects; }
    const QStringList& digitalFormats() const { return _digitalFormats; }
    const QList<Collection>& selectedCollections() const { return _selectedCollections; }
    const QSet<QString>& autoFilledFields() const { return _autoFilledFields; }
    bool hasChanged() const { return _hasChanged; }
    bool isSaving() const { return _isSaving; }
    bool isFetchingIsbn() const { return _isFetchingIsbn; }
    bool loadsDone() const { return _loadsPending == 0; }
    int checksumWarnings() const { return _checksumWarnings; }
    // The display cover: the stored value resolved for this installation.
    QString displayCoverUrl() const;
    // The form as the save would send it.
    edit_book_rules::UpdateForm updateForm() const;
    // Something typed or chosen that no save has stored yet.
    bool hasUnsavedChanges() const;

    // The actions, as the buttons run them.
    QCoro::Task<> saveBook();
    QCoro::Task<> deleteBook();
    QCoro::Task<> fetchBookDetails(QString isbn);
    QCoro::Task<> takePhoto();
    QCoro::Task<> pickCoverFromFile();
    QCoro::Task<> selectDate(ReadingDateField* field);
    void setReadingStatus(const QString& value);
    void setCopyStatus(const QString& value);
    void setSubjects(const QStringList& subjects);
    void setSelectedCollections(const QList<Collection>& collections);
    // The back arrow and the system back: closes with hasChanged(), nothing saved.
    void leave();
    // Closing the window: asks before unsaved changes are dropped.
    QCoro::Task<bool> confirmLeave() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildLayout();
    QWidget* buildAppBar();
    QWidget* section(QWidget* content, bool divider = true);
    void refreshState();
    // Below 600 wide the search action is an icon only.
    void refreshAppBar();
    void refreshStatusSections();
    void refreshCover();
    void rebuildCollectionSelector();
    void fillFromBook(const Book& book);
    void attachIsbnListener();
    void detachIsbnListener();
    void onIsbnChanged();
    void onOwnedToggled(bool on);
    QCoro::Task<> loadAuthors();
    QCoro::Task<> loadCollections();
    QCoro::Task<> loadCopyStatus();
    QCoro::Task<> replaceCover(bool camera);
    QCoro::Task<> alignCopies(QString bookId);
    void evictCoverFromCache(const QString& coverUrl);
    QCoro::Task<> openExternalSearch();
    void close(const QVariant& result);
    void message(const QString& text);
    QString tr_(const char* key) const;
    QString tr_(const QString& key) const;

    Dependencies _deps;
    Book _book;
    QStringList _authors;
    QStringList _subjects;
    QStringList _digitalFormats;
    QList<Collection> _selectedCollections;
    QString _readingStatus = QStringLiteral("to_read");
    std::optional<QString> _initialStatus;
    bool _owned = true;
    bool _isPrivate = false;
    std::optional<QString> _copyId;
    QString _copyStatus = QStringLiteral("available");
    // The first copy's status as loaded: a save touches the copies only when the chip moved.
    QString _loadedCopyStatus = QStringLiteral("available");
    // The form as it was filled from the stored book: what an unsaved change differs from.
    std::optional<edit_book_rules::UpdateForm> _storedForm;
    // Every copy as last read, for the un-owning check.
    QList<Copy> _copies;
    std::optional<QString> _coverUrl;
    int _coverVersion = 0;
    bool _isSaving = false;
    bool _isFetchingIsbn = false;
    std::optional<QString> _lastWarnedIsbn;
    QSet<QString> _autoFilledFields;
    bool _hasChanged = false;
    bool _closed = false;
    bool _isbnListening = false;
    int _loadsPending = 3;
    int _checksumWarnings = 0;

    // Widgets.
    book_form::AppBar _bar;
    QScrollArea* _scroll = nullptr;
    QLineEdit* _titleField = nullptr;
    QLabel* _titleError = nullptr;
    AuthorChipsEditor* _authorEditor = nullptr;
    IsbnField* _isbnField = nullptr;
    CoverPreview* _coverPreview = nullptr;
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
    QWidget* _availabilitySection = nullptr;
    StatusChips* _availabilityChips = nullptr;
    QWidget* _startedSection = nullptr;
    ReadingDateField* _startedDate = nullptr;
    QWidget* _finishedSection = nullptr;
    ReadingDateField* _finishedDate = nullptr;
    QWidget* _collectionHolder = nullptr;
    QVBoxLayout* _collectionLayout = nullptr;
    QWidget* _privateSection = nullptr;
    ToggleTile* _privateTile = nullptr;
    QPushButton* _deleteButton = nullptr;
    QTimer* _autoFillTimer = nullptr;
};
