#pragma once

// Where each book of a peer's catalogue stands for the user: the borrow requests with that peer
// (pending, borrowed, on loan), the own library's view of its ISBN (owned, read, wished) asked of
// the core in batches, and the books marked read from this screen; with the borrow request and
// the read mark that change them. One per open peer catalogue.

#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "models/book.h"
#include "services/borrow_request_snapshot.h"
#include "utils/library_mark.h"

struct PeerBorrowReply;

// What the marks need of the application; tests hand in the real backends of a test core.
class PeerBookServices {
public:
    virtual ~PeerBookServices() = default;
    virtual QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() = 0;
    // By the peer's record where it has one (`peerId` above 0), so that a library reached only
    // through the relay is asked there; else by its address.
    virtual QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString peerUrl, QString isbn, QString title) = 0;
    // The core runs in this process (read marks and own-library status exist only then).
    virtual bool coreAvailable() const = 0;
    virtual QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) = 0;
    // Empty on failure.
    virtual QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> libraryIsbnStatus(QStringList isbns) = 0;
    // The directory's copy of this library's catalogue is out of date: push it.
    virtual void catalogueChanged() = 0;
};

class PeerBookMarks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerBookMarks)

public:
    static constexpr int kStatusBatch = 200;

    // `peerUrl`: the stored address of the peer, as its requests name it.
    PeerBookMarks(PeerBookServices& services, QString peerUrl, int peerId = 0, QObject* parent = nullptr);
    ~PeerBookMarks() override;

    // ---- Rules.
    static QString readKeyOf(const Book& book);
    bool hasPendingRequest(const Book& book) const;
    bool isActiveBorrow(const Book& book) const;
    bool isLending(const Book& book) const;
    bool canBorrow(const Book& book) const;
    bool isReadByMe(const Book& book) const;
    std::optional<LibraryMark> libraryMark(const Book& book) const;
    // The borrow button's label: in a list row, and in the sheet.
    QString rowBorrowLabel(const Book& book) const;
    QString sheetBorrowLabel(const Book& book) const;
    QString sheetBorrowIcon(const Book& book) const;
    bool coreAvailable() const { return _services.coreAvailable(); }

    const QSet<QString>& pendingIsbns() const { return _pending; }
    const QSet<QString>& activeBorrowIsbns() const { return _active; }
    const QSet<QString>& lendingIsbns() const { return _lending; }
    const QHash<QString, corewire::CoreLibraryIsbnStatus>& libraryStatusByIsbn() const { return _status; }
    const QSet<QString>& statusRequestedIsbns() const { return _statusRequested; }
    const QSet<QString>& readKeys() const { return _readKeys; }
    // Status lookups started and not ended (tests wait for 0).
    int runningTasks() const { return *_running; }

    // ---- Loading.
    // The borrow-request sets of this peer from the local server's lists.
    QCoro::Task<> loadPendingBorrowRequests();
    // The ISBNs of `shown` not asked for yet, at most one batch: marked as asked at once, then
    // looked up after the current frame. Only while the core is available.
    void ensureLibraryStatus(const QList<Book>& shown);

    // ---- Actions. Each ends with a notice for the user: a translation key, and whether it is
    // an error. The borrow-request-sent confirmation is `sentConfirmation`.
    QCoro::Task<> requestBorrow(Book book);
    QCoro::Task<> recordRead(Book book);
    // Marks changes with what they take (tests and hosts set the pending sets directly too).
    void setSets(QSet<QString> pending, QSet<QString> active, QSet<QString> lending);

signals:
    void changed();
    // `sentConfirmation`: the request went out and waits for the lender (the confirmation bar).
    void notice(const QString& key, bool isError, bool sentConfirmation);

private:
    const corewire::CoreLibraryIsbnStatus* statusOf(const Book& book) const;
    QCoro::Task<> lookUp(QStringList isbns);

    PeerBookServices& _services;
    QString _peerUrl;
    int _peerId = 0;
    QSet<QString> _pending, _active, _lending;
    QHash<QString, corewire::CoreLibraryIsbnStatus> _status;
    QSet<QString> _statusRequested;
    QSet<QString> _readKeys;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};
