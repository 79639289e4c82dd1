#pragma once

// The page of one book of the own library (route "/books/:id"). It loads the book with its
// copies, collections, active loans and loan settings, lays out its sections in a fixed order,
// shows a placeholder while the book is missing, and closes with true when the book changed.

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/book.h"
#include "models/collection.h"
#include "models/copy.h"
#include "models/loan.h"
#include "screens/book_details/book_action_prompts.h"
#include "screens/book_details/book_details_neighbours.h"
#include "screens/book_details/book_details_prompts.h"
#include "screens/book_details/book_details_sections.h"
#include "screens/book_details/book_primary_action.h"
#include "utils/translation_lookup.h"
#include "widgets/messages/app_snack_bar.h"

class CatalogueBackend;
class CollectionsBackend;
class LendingBackend;
class PeerRequestsBackend;
class PeersBackend;
class BookCoverHeader;
class CoverSearchResult;
class BookRefreshNotifier;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;

class BookDetailsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookDetailsScreen)

public:
    struct Dependencies {
        // The book and its copies, cover searches and the metadata refresh.
        CatalogueBackend* catalogue = nullptr;
        // The collections the book is in.
        CollectionsBackend* collections = nullptr;
        // Loans and their borrowers, selling a copy, giving a borrowed book back, offering a
        // loan to a peer, and the loan lengths (a mode that keeps no loan rules answers
        // Unsupported, and the page keeps its defaults).
        LendingBackend* lending = nullptr;
        // The peers a book can be lent to, and their requests.
        PeersBackend* peers = nullptr;
        PeerRequestsBackend* peerRequests = nullptr;
        const ThemeProvider* theme = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
        // Unset: the widgets.
        std::shared_ptr<BookDetailsPrompts> prompts;
        BookDetailsNeighbours neighbours;
        BookCoverSlot::Loader loadImage;
        // Forgets a cover image held in memory, so a changed cover shows afresh elsewhere.
        std::function<void(const QString& url)> evictImage;
        // The cover header's flows: the directory's catalogue push after a cover or metadata
        // change (HubDirectoryProvider's mark and sync), and whether the title search may ask
        // Google Books. Unset: nothing, no.
        std::function<void()> catalogChanged;
        std::function<QCoro::Task<bool>()> googleBooksEnabled;
        std::function<QDateTime()> now;
        // The action area and the header menu.
        BookActionDependencies actions;
    };

    // `book`: the book as the opener had it, shown at once; `id`: "" when the route gave none.
    BookDetailsScreen(QString id, std::optional<Book> book, Dependencies deps, QWidget* parent = nullptr);
    ~BookDetailsScreen() override;

    // The screen state.
    const std::optional<Book>& book() const { return _book; }
    const QList<Copy>& copies() const { return _copies; }
    const QList<Collection>& bookCollections() const { return _collections; }
    const QList<Loan>& activeLoans() const { return _activeLoans; }
    const QHash<QString, QString>& borrowerNotes() const { return _borrowerNotes; }
    const QSet<QString>& authorVocabulary() const { return _authorVocabulary; }
    bool isLoading() const { return _loading; }
    bool changed() const { return _changed; }
    bool justFinished() const { return _justFinished; }
    bool summaryExpanded() const { return _summaryExpanded; }
    bool perBookLoanDurationEnabled() const { return _perBookLoanDuration; }
    std::optional<int> bookLoanDuration() const { return _bookLoanDuration; }
    int defaultLoanDurationDays() const { return _defaultLoanDays; }
    // Loads settled since the page opened (stale ones are not counted).
    int loadsApplied() const { return _loadsApplied; }
    BookPrimaryAction primaryAction() const;
    // The section widgets, in their order, by object name (tests).
    QStringList sectionNames() const;

    // Loads or reloads everything; an answer of a load that a newer one overtook is dropped.
    QCoro::Task<> fetchBookDetails();
    void retry();
    // Closes the page with the changed flag, refreshing the lists when something changed.
    void navigateBack();

    // The flows behind the chip, the primary button and the stars.
    QCoro::Task<> showStatusPicker();
    QCoro::Task<> startReading();
    QCoro::Task<> markAsFinished();
    QCoro::Task<> giveBackBook();
    QCoro::Task<> updateRating(std::optional<int> rating);
    QCoro::Task<> removeWish();

    // ---- The cover header, the cover actions and the metadata flows (book_details_cover.cpp).
    int coverVersion() const { return _coverVersion; }
    bool refreshingMetadata() const { return _refreshing; }
    BookCoverHeader* coverHeader() const;
    // The sheet of cover actions, then the chosen action.
    void showCoverOptions();
    QCoro::Task<> searchCoverOnline();
    QCoro::Task<> pickCoverFromFile();
    QCoro::Task<> takeCoverPhoto();
    QCoro::Task<> removeCover();
    // By ISBN in the UI language; a book without an ISBN (or id) is left alone.
    QCoro::Task<> refreshMetadata();
    // The external search in attach mode, prefilled with the book's title and author.
    QCoro::Task<> completeFromExternalSearch(Book book);
    // The snack bar action that leads to the completion.
    SnackBarAction byTitleAction(const Book& book);

signals:
    // After each load that reached the page, and after every rebuild.
    void loadSettled();
    void rebuilt();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The action area and the header menu work on the page's state.
    friend class BookDetailsActions;

    QCoro::Task<> loadAuthorVocabulary();
    QCoro::Task<> showStatusChangeOptions(QString newStatus, QString sheetTitle);
    QCoro::Task<> updateStatusDirectly(QString newStatus);
    QCoro::Task<bool> askOwnershipForStatus(QString newStatus);
    // Runs a flow started by the user; a failure that escapes it is shown as "<key>: <error>".
    void runAction(QCoro::Task<> task, QString errorKey);
    void showError(const QString& key, const QString& error);

    void rebuild();
    QWidget* buildPlaceholder();
    QWidget* buildPage();
    QWidget* buildIdentityBlock(QWidget* parent);
    QWidget* buildPrimaryAction(BookPrimaryAction action, QWidget* parent);
    QWidget* buildStatusChip(QWidget* parent);
    QWidget* buildWishLine(QWidget* parent);
    QWidget* buildTaxonomyRow(QWidget* parent);
    QWidget* buildMetadataGrid(QWidget* parent);
    void addSection(QVBoxLayout* layout, QWidget* section, const QString& name);
    BookCoverHeader* buildCoverHeader(QScrollArea* scroll, QWidget* parent);
    QCoro::Task<> applyCoverValue(std::optional<QString> value, QString messageKey);
    void reportEmptyCoverSearch(const CoverSearchResult& result);
    void evictCoverFromCache(const std::optional<QString>& cover);
    QString tr_(const QString& key) const;
    std::optional<QString> coverUrl() const;
    QString localeTag() const;
    QDateTime now() const;

    QString _id;
    Dependencies _deps;

    std::optional<Book> _book;
    QList<Copy> _copies;
    QList<Collection> _collections;
    QSet<QString> _authorVocabulary;
    QList<Loan> _activeLoans;
    QHash<QString, QString> _borrowerNotes;
    bool _loading = false;
    bool _changed = false;
    bool _justFinished = false;
    int _coverVersion = 0;
    bool _summaryExpanded = false;
    bool _perBookLoanDuration = false;
    std::optional<int> _bookLoanDuration;
    int _defaultLoanDays = 21;

    quint64 _loadGeneration = 0;
    int _loadsApplied = 0;
    QPointer<QWidget> _content;
    QPointer<QScrollArea> _scroll;
    QPointer<StarRatingWidget> _stars;
    QList<QPointer<QWidget>> _sections;
    bool _closed = false;
    bool _refreshing = false;
    QPointer<BookCoverHeader> _coverHeader;
};

// The message after giving a borrowed book back: "book_returned_success" on green when the
// lender was notified, else "book_returned_lender_not_notified" on deep orange for 8 seconds.
void returnOutcomeSnackBar(QWidget* context, const TranslateFn& translate, bool lenderNotified);
