/*
 * Keeps what this reader has to do with a peer's books: borrow requests and loans by ISBN, library
 * status from the core, and books marked read here. The query methods answer from those sets
 * without waiting, while the coroutines call PeerBookServices, update the sets and emit changed so
 * that the page draws again. Messages go out separately as notice, with a translation key, an
 * error flag and a flag for a sent request. After an await, a QPointer tells the coroutine whether
 * the object still exists before it touches members.
 */
#include "screens/peer_catalogue/peer_book_marks.h"

#include <QPointer>
#include <QTimer>

#include "backends/lending_backend.h"
#include "utils/guarded_zone.h"

namespace {

std::optional<std::string> peerUtf8(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toStdString();
}

// An empty string means no ISBN and must be tested before it is stored as a key, since books
// without one would otherwise share an entry.
QString peerIsbnOf(const Book& book) { return book.isbn().value_or(QString()); }

// Counts a task in `running` until it ends.
struct PeerMarksRunning {
    // Holds its own share of the counter, so the destructor can lower it even if the marks are
    // gone when the coroutine ends, whether by return or exception.
    explicit PeerMarksRunning(std::shared_ptr<int> running) : counter(std::move(running)) { ++*counter; }
    ~PeerMarksRunning() { --*counter; }
    std::shared_ptr<int> counter;
};

}  // namespace

PeerBookMarks::PeerBookMarks(PeerBookServices& services, QString peerUrl, int peerId, QObject* parent)
    : QObject(parent), _services(services), _peerUrl(std::move(peerUrl)), _peerId(peerId) {}

PeerBookMarks::~PeerBookMarks() = default;

QString PeerBookMarks::readKeyOf(const Book& book) {
    const QString isbn = peerIsbnOf(book);
    // A book without ISBN titled Emma gets the key title:Emma; the prefix keeps titles apart from
    // ISBNs. Two such books with one title share a key.
    return isbn.isEmpty() ? QStringLiteral("title:") + book.title() : isbn;
}

bool PeerBookMarks::hasPendingRequest(const Book& book) const {
    // Requests are known by ISBN alone, so a book without one is never reported as pending; the
    // two checks below work alike.
    const QString isbn = peerIsbnOf(book);
    return !isbn.isEmpty() && _pending.contains(isbn);
}

bool PeerBookMarks::isActiveBorrow(const Book& book) const {
    const QString isbn = peerIsbnOf(book);
    return !isbn.isEmpty() && _active.contains(isbn);
}

bool PeerBookMarks::isLending(const Book& book) const {
    const QString isbn = peerIsbnOf(book);
    return !isbn.isEmpty() && _lending.contains(isbn);
}

bool PeerBookMarks::canBorrow(const Book& book) const {
    if (!book.owned() || hasPendingRequest(book) || isActiveBorrow(book) || isLending(book)) return false;
    return book.availableCopies() != 0;
}

const corewire::CoreLibraryIsbnStatus* PeerBookMarks::statusOf(const Book& book) const {
    const QString isbn = peerIsbnOf(book);
    if (isbn.isEmpty()) return nullptr;
    const auto it = _status.constFind(isbn);
    // The pointer leads into _status, so use it before anything is inserted there and do not keep
    // it across an await.
    return it == _status.constEnd() ? nullptr : &*it;
}

bool PeerBookMarks::isReadByMe(const Book& book) const {
    if (_readKeys.contains(readKeyOf(book))) return true;
    const corewire::CoreLibraryIsbnStatus* s = statusOf(book);
    return s && s->readingStatus == "read";
}

std::optional<LibraryMark> PeerBookMarks::libraryMark(const Book& book) const {
    const corewire::CoreLibraryIsbnStatus* s = statusOf(book);
    // An unset value says the library status is not known, which differs from a known book that is
    // not owned.
    const std::optional<bool> owned = s ? std::optional<bool>(s->owned) : std::nullopt;
    const std::optional<QString> status = s ? std::optional<QString>(QString::fromStdString(s->readingStatus)) : std::nullopt;
    return libraryMarkFor(owned, status, _readKeys.contains(readKeyOf(book)));
}

QString PeerBookMarks::rowBorrowLabel(const Book& book) const {
    // The order decides when several sets hold the ISBN: in both _pending and _lending it shows as
    // borrow_pending.
    if (hasPendingRequest(book)) return QStringLiteral("borrow_pending");
    if (isActiveBorrow(book)) return QStringLiteral("borrow_active");
    if (isLending(book)) return QStringLiteral("borrow_on_loan");
    return book.availableCopies() != 0 ? QStringLiteral("borrow") : QStringLiteral("borrow_unavailable");
}

QString PeerBookMarks::sheetBorrowLabel(const Book& book) const {
    const QString row = rowBorrowLabel(book);
    return row == QLatin1String("borrow") ? QStringLiteral("request_to_borrow") : row;
}

QString PeerBookMarks::sheetBorrowIcon(const Book& book) const {
    if (canBorrow(book)) return QStringLiteral("swap_horiz");
    if (hasPendingRequest(book) || isActiveBorrow(book)) return QStringLiteral("hourglass_empty");
    if (isLending(book)) return QStringLiteral("swap_horiz");
    return QStringLiteral("block");
}

void PeerBookMarks::setSets(QSet<QString> pending, QSet<QString> active, QSet<QString> lending) {
    _pending = std::move(pending);
    _active = std::move(active);
    _lending = std::move(lending);
    emit changed();
}

QCoro::Task<> PeerBookMarks::loadPendingBorrowRequests() {
    QPointer<PeerBookMarks> self(this);
    PeerMarksRunning running(_running);
    const std::optional<BorrowRequestSnapshot> snapshot = co_await _services.loadSnapshot();
    // No snapshot leaves the present sets alone instead of emptying them.
    if (!self || !snapshot) co_return;
    const std::optional<QString> url = _peerUrl;
    setSets(snapshot->pendingIsbns(url), snapshot->activeBorrowIsbns(url), snapshot->lendingIsbns(url));
}

void PeerBookMarks::ensureLibraryStatus(const QList<Book>& shown) {
    if (!_services.coreAvailable()) return;
    QStringList batch;
    for (const Book& b : shown) {
        const QString isbn = peerIsbnOf(b);
        if (isbn.isEmpty() || _statusRequested.contains(isbn)) continue;
        // Noted when asked, not when answered, so a render during the lookup does not ask again.
        _statusRequested.insert(isbn);
        batch.append(isbn);
        if (batch.size() >= kStatusBatch) break;
    }
    if (batch.isEmpty()) return;
    // After the frame that collected them, so the build never waits.
    ++*_running;
    // The waiting time is counted too: the count is raised before the timer, lowered when it
    // fires, and raised again by lookUp(). With this as context the timer does not fire after
    // destruction.
    QTimer::singleShot(0, this, [this, batch] {
        --*_running;
        zone::spawn(lookUp(batch));
    });
}

QCoro::Task<> PeerBookMarks::lookUp(QStringList isbns) {
    QPointer<PeerBookMarks> self(this);
    PeerMarksRunning running(_running);
    const std::vector<corewire::CoreLibraryIsbnStatus> statuses = co_await _services.libraryIsbnStatus(isbns);
    if (!self || statuses.empty()) co_return;
    for (const corewire::CoreLibraryIsbnStatus& s : statuses) _status.insert(QString::fromStdString(s.isbn), s);
    emit changed();
}

QCoro::Task<> PeerBookMarks::requestBorrow(Book book) {
    QPointer<PeerBookMarks> self(this);
    PeerMarksRunning running(_running);
    const QString isbn = peerIsbnOf(book);
    if (!isbn.isEmpty()) {
        // Shown as pending before the reply, so canBorrow() is false during the request; the
        // failing and refusing branches below take it back.
        _pending.insert(isbn);
        emit changed();
    }
    std::optional<PeerBorrowReply> reply;
    try {
        reply = co_await _services.requestBook(_peerId, _peerUrl, isbn, book.title());
    } catch (...) {
        if (!self) co_return;
        _pending.remove(isbn);
        emit changed();
        emit notice(QStringLiteral("error_sending_request"), true, false);
        co_return;
    }
    if (!self) co_return;
    if (reply->alreadyRequested) {
        // The ISBN moves from pending to lending, so canBorrow() stays false and the label becomes
        // borrow_on_loan; conflictError only chooses the message.
        if (!isbn.isEmpty()) {
            _pending.remove(isbn);
            _lending.insert(isbn);
        }
        emit changed();
        const bool onLoan = reply->conflictError == QLatin1String("already_requested");
        emit notice(onLoan ? QStringLiteral("borrow_on_loan") : QStringLiteral("borrow_request_rejected_no_copy"), true, false);
        co_return;
    }
    if (reply->rejected) {
        _pending.remove(isbn);
        emit changed();
        emit notice(QStringLiteral("borrow_request_rejected_no_copy"), true, false);
        co_return;
    }
    if (reply->accepted) {
        // Kept as pending while the screen is open; the next visit reads the loan itself.
        emit notice(QStringLiteral("borrow_request_accepted"), false, false);
        co_return;
    }
    emit notice(QStringLiteral("borrow_request_sent"), false, true);
}

QCoro::Task<> PeerBookMarks::recordRead(Book book) {
    if (!_services.coreAvailable()) co_return;
    QPointer<PeerBookMarks> self(this);
    PeerMarksRunning running(_running);
    QString title = book.title().trimmed();
    // A blank title falls back to the ISBN, so that the record has some name.
    if (title.isEmpty()) title = book.isbn().value_or(QString()).trimmed();
    corewire::CoreBook core;
    core.title = title.toStdString();
    core.author = peerUtf8(book.author());
    core.isbn = peerUtf8(book.isbn());
    core.publisher = peerUtf8(book.publisher());
    if (book.publicationYear()) core.publicationYear = int32_t(*book.publicationYear());
    // The copy belongs to the peer, so recording it as read does not claim it for the reader's own
    // shelves.
    core.owned = false;
    core.isPrivate = false;
    const std::optional<corewire::CoreReadRecord> record = co_await _services.recordReadBook(core);
    if (!self) co_return;
    if (!record) {
        emit notice(QStringLiteral("read_it_failed"), true, false);
        co_return;
    }
    _readKeys.insert(readKeyOf(book));
    const QString isbn = peerIsbnOf(book);
    // Writes the reply straight into _status, so statusOf() is current without another lookup.
    if (!isbn.isEmpty()) {
        corewire::CoreLibraryIsbnStatus status;
        status.isbn = isbn.toStdString();
        status.owned = record->book.owned;
        status.readingStatus = record->book.readingStatus.value_or(std::string("read"));
        _status.insert(isbn, status);
    }
    emit changed();
    if (!record->created && !record->wasAlreadyRead && record->book.owned) _services.catalogueChanged();
    QString key = QStringLiteral("read_it_marked");
    // wasAlreadyRead is tested first, so a book both already read and owned reports
    // read_it_already.
    if (record->wasAlreadyRead) key = QStringLiteral("read_it_already");
    else if (record->created) key = QStringLiteral("read_it_added");
    else if (record->book.owned) key = QStringLiteral("read_it_marked_owned");
    emit notice(key, false, false);
}
