// The peer catalogue page's rules without widgets (age line, source, typing filter, website,
// cover addresses, modes), the library avatar's letter and colours, and the marks of a peer's
// books as borrow states and own-library statuses give them.

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QTimeZone>

#include "backends/lending_backend.h"
#include "state/peer_catalogue_engine.h"
#include "screens/peer_catalogue/peer_book_marks.h"
#include "screens/peer_catalogue/peer_catalogue_rules.h"
#include "support/key_translations.h"
#include "widgets/controls/library_avatar.h"

namespace {

using peer_catalogue_rules::formatStaleness;
using peer_catalogue_rules::headerBookCount;
using peer_catalogue_rules::nextMode;
using peer_catalogue_rules::peerCoverUrl;
using peer_catalogue_rules::PeerViewMode;
using peer_catalogue_rules::shownMode;
using peer_catalogue_rules::SourceLook;
using peer_catalogue_rules::sourceOf;
using peer_catalogue_rules::surnameKey;
using peer_catalogue_rules::typingFilter;
using peer_catalogue_rules::websiteUri;

// Puts the count after each key, so the number in the line shows.
QString counted(const QString& key) { return key.endsWith(QLatin1String("_ago")) ? key + QStringLiteral(" %d/{count}") : key; }

// formatStaleness gets the clock and the translator from the caller. The counted helper leaves
// both "%d" and "{count}" in the looked-up line, so an expected text such as "synced_minutes_ago
// 1/1" shows that both ways of writing the number are filled in.
TEST(PeerCatalogueRules, AgeOfTheShownBooks) {
    const QDateTime now(QDate(2026, 3, 2), QTime(12, 0));
    // Gives the sync time as the core writes it: ISO text with milliseconds, in the same local
    // time as `now`, so the difference comes out as exactly `seconds`.
    const auto ago = [&](qint64 seconds) { return std::optional<QString>(now.addSecs(-seconds).toString(Qt::ISODateWithMs)); };
    // Each unit rounds down and the next one takes over at its full size: 59 × 60 + 59 = 3599 s is
    // still 59 minutes, 90 minutes is 1 hour, 23 h 59 min stays at 23 hours, and 50 hours is 2
    // days. Under a minute no number is shown, as with 30 s.
    const struct {
        const char* name;
        // No value means never synced. Text that does not parse as a time is shown as it stands
        // rather than dropped, and a time without milliseconds must parse too.
        std::optional<QString> lastSynced;
        QString text;
    } cases[] = {
        {"never", std::nullopt, QStringLiteral("never_synced")},
        {"30 s", ago(30), QStringLiteral("synced_just_now")},
        {"90 s", ago(90), QStringLiteral("synced_minutes_ago 1/1")},
        {"59 min", ago(59 * 60 + 59), QStringLiteral("synced_minutes_ago 59/59")},
        {"90 min", ago(90 * 60), QStringLiteral("synced_hours_ago 1/1")},
        {"23 h 59 min", ago(23 * 3600 + 59 * 60), QStringLiteral("synced_hours_ago 23/23")},
        {"24 h", ago(24 * 3600), QStringLiteral("synced_days_ago 1/1")},
        {"50 h", ago(50 * 3600), QStringLiteral("synced_days_ago 2/2")},
        {"without milliseconds", now.addSecs(-600).toString(Qt::ISODate), QStringLiteral("synced_minutes_ago 10/10")},
        {"not a time", QStringLiteral("yesterday-ish"), QStringLiteral("yesterday-ish")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatStaleness(c.lastSynced, now, counted), c.text);
    }
}

TEST(PeerCatalogueRules, WhereTheBooksCameFrom) {
    // The arguments follow the order online, relay loading, relay synced, directory snapshot, so
    // state(false, true, false, true) is a relay still loading on top of a directory copy. Without
    // `lanUrl` the state's own address keeps its default.
    const auto state = [](bool online, bool relayLoading, bool relaySynced, bool hub, const char* lanUrl = nullptr) {
        PeerCatalogueState s;
        s.isOnline = online;
        s.isRelayLoading = relayLoading;
        s.relaySynced = relaySynced;
        s.isHubSnapshot = hub;
        if (lanUrl) s.lanUrl = QString::fromLatin1(lanUrl);
        return s;
    };
    // Both translators are stored as TranslateFn, not as plain lambdas, because two lambdas have
    // different types and the rows below need one pointer type for either.
    const TranslateFn french = [](const QString& key) {
        // Other keys come back unchanged. A label looked up under some key would therefore show
        // that key, while the rows expect the plain words Wi-Fi, Internet and Offline in both
        // languages.
        return key == QLatin1String("peer_source_directory") ? QStringLiteral("Annuaire") : key;
    };
    const TranslateFn english = [](const QString& key) {
        return key == QLatin1String("peer_source_directory") ? QStringLiteral("Directory") : key;
    };
    const struct {
        const char* what;
        PeerCatalogueState s;
        // The address decides only while the peer is online: the "relay loading" row carries a
        // private address and still expects the cloud icon.
        const char* reachedAt;
        const TranslateFn* translate;
        QString icon, label;
    } cases[] = {
        {"live at a private address", state(true, true, true, true), "http://192.168.1.20:8000", &english, QStringLiteral("wifi"),
         QStringLiteral("Wi-Fi")},
        {"live at its local address", state(true, false, false, false, "http://10.0.0.7:8000"), "http://10.0.0.7:8000", &english,
         QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
        {"live at a public address, found on the local network", state(true, false, false, false, "http://172.20.3.4:8000"),
         "http://172.20.3.4:8000", &english, QStringLiteral("wifi"), QStringLiteral("Wi-Fi")},
        {"live at a .local name", state(true, false, false, false), "http://anne.local:8000", &english, QStringLiteral("wifi"),
         QStringLiteral("Wi-Fi")},
        {"live on this machine", state(true, false, false, false), "http://127.0.0.1:8000", &english, QStringLiteral("wifi"),
         QStringLiteral("Wi-Fi")},
        {"live at a public address", state(true, false, false, false), "https://library.example.org", &english,
         QStringLiteral("public"), QStringLiteral("Internet")},
        {"live at a public IP", state(true, false, false, false), "http://203.0.113.9:8000", &english, QStringLiteral("public"),
         QStringLiteral("Internet")},
        {"live at 172.32, outside the private block", state(true, false, false, false), "http://172.32.0.1:8000", &english,
         QStringLiteral("public"), QStringLiteral("Internet")},
        {"relay loading", state(false, true, false, true), "http://192.168.1.20:8000", &english, QStringLiteral("cloud"),
         QStringLiteral("Internet")},
        {"relay synced", state(false, false, true, false), "", &english, QStringLiteral("cloud"), QStringLiteral("Internet")},
        {"directory snapshot, English", state(false, false, false, true), "", &english, QStringLiteral("cloud"),
         QStringLiteral("Directory")},
        {"directory snapshot, French", state(false, false, false, true), "", &french, QStringLiteral("cloud"),
         QStringLiteral("Annuaire")},
        {"nothing", state(false, false, false, false), "", &english, QStringLiteral("cloud_off"), QStringLiteral("Offline")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const SourceLook look = sourceOf(c.s, QString::fromLatin1(c.reachedAt), *c.translate);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.label, c.label);
    }
}

TEST(PeerCatalogueRules, APeerBookShowsWithoutThePeersReadingStatus) {
    // Designated initialisers must follow the order in which Book::Fields declares its members,
    // which is why the finishing date stands before the starting date.
    const struct {
        const char* what;
        Book::Fields fields;
    } cases[] = {
        {"reading", {.title = QStringLiteral("Emma"), .readingStatus = QStringLiteral("reading")}},
        {"read with dates",
         {.title = QStringLiteral("Emma"),
          .readingStatus = QStringLiteral("read"),
          .finishedReadingAt = QDateTime(QDate(2024, 2, 3), QTime(10, 0), Qt::UTC),
          .startedReadingAt = QDateTime(QDate(2024, 1, 2), QTime(10, 0), Qt::UTC)}},
        {"no status", {.title = QStringLiteral("Emma")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is const, so each row is copied before the shared ISBN and author go in. They
        // are there to show that removing the reading status and its dates leaves the rest of the
        // book alone.
        Book::Fields fields = c.fields;
        fields.isbn = QStringLiteral("9780141439587");
        fields.author = QStringLiteral("Jane Austen");
        const Book shown = peer_catalogue_rules::asShownToThisReader(Book(fields));
        // The status and both dates must go together: a leftover date would still tell that the
        // peer has read the book. The row without a status checks that nothing is made up in its
        // place.
        EXPECT_FALSE(shown.readingStatus().has_value());
        EXPECT_FALSE(shown.startedReadingAt().has_value());
        EXPECT_FALSE(shown.finishedReadingAt().has_value());
        EXPECT_EQ(shown.title(), QStringLiteral("Emma"));
        EXPECT_EQ(shown.isbn(), QStringLiteral("9780141439587"));
        EXPECT_EQ(shown.author(), QStringLiteral("Jane Austen"));
    }
}

TEST(PeerCatalogueRules, TypingFilterMatchesTitleAuthorIsbnAndSortsBySurname) {
    // The list is deliberately out of order, so an unsorted result cannot pass. Books 1 and 5
    // share the author Voltaire and are expected as 5 then 1, Candide before Zadig, which is
    // against their order here.
    const QList<Book> books{
        Book({.id = QStringLiteral("1"), .title = QStringLiteral("Zadig"), .isbn = QStringLiteral("978207040850X"), .author = QStringLiteral("Voltaire")}),
        Book({.id = QStringLiteral("2"), .title = QStringLiteral("Emma"), .author = QStringLiteral("  Jane   Austen ")}),
        Book({.id = QStringLiteral("3"), .title = QStringLiteral("anonymous tales")}),
        Book({.id = QStringLiteral("4"), .title = QStringLiteral("Persuasion"), .author = QStringLiteral("Jane Austen")}),
        Book({.id = QStringLiteral("5"), .title = QStringLiteral("Candide"), .author = QStringLiteral("Voltaire")}),
    };
    // Dereferences each id, so every book in the list needs one. An empty list joins to an empty
    // string, which is what the row without a match expects.
    const auto ids = [](const QList<Book>& list) {
        QStringList out;
        for (const Book& b : list) out << *b.id();
        return out.join(QLatin1Char(','));
    };
    // Matching ignores case in every field: "AUSTEN" finds the author, "tales" a title, and "850x"
    // the end of the ISBN 978207040850X. An empty query keeps all five books but still sorts them.
    const struct {
        QString query;
        QString ids;
    } cases[] = {
        // No author sorts first (empty surname); "  Jane   Austen " and "Jane Austen" tie on the
        // surname and differ on the whole author.
        {QString(), QStringLiteral("3,2,4,5,1")},
        {QStringLiteral("AUSTEN"), QStringLiteral("2,4")},
        {QStringLiteral("tales"), QStringLiteral("3")},
        {QStringLiteral("850x"), QStringLiteral("1")},
        {QStringLiteral("nothing"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        EXPECT_EQ(ids(typingFilter(books, c.query)), c.ids);
    }
    // The surname is the last word of the author in lower case, with outer and repeated spaces
    // ignored: "  Jane   Austen " gives "austen". Without an author the key is empty, which sorts
    // before any name.
    EXPECT_EQ(surnameKey(books[1]), QStringLiteral("austen"));
    EXPECT_EQ(surnameKey(books[2]), QString());
}

TEST(PeerCatalogueRules, ModesWebsiteAndHeaderCount) {
    EXPECT_EQ(nextMode(PeerViewMode::coverGrid), PeerViewMode::shelf);
    EXPECT_EQ(nextMode(PeerViewMode::shelf), PeerViewMode::list);
    EXPECT_EQ(nextMode(PeerViewMode::list), PeerViewMode::coverGrid);
    // With covers off, every chosen mode is drawn as the shelf. The chosen mode itself is not
    // changed by shownMode, so it can come back when covers are allowed again.
    for (PeerViewMode m : {PeerViewMode::coverGrid, PeerViewMode::shelf, PeerViewMode::list}) {
        EXPECT_EQ(shownMode(m, true), m);
        EXPECT_EQ(shownMode(m, false), PeerViewMode::shelf);
    }
    const struct {
        QString text;
        std::optional<QString> url;
    } sites[] = {
        {QStringLiteral(" books.example.org/shop "), QStringLiteral("https://books.example.org/shop")},
        {QStringLiteral("http://books.example.org"), QStringLiteral("http://books.example.org")},
        {QStringLiteral("localhost"), std::nullopt},
        {QStringLiteral("https://intranet/"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
    };
    for (const auto& s : sites) {
        const std::optional<QUrl> url = websiteUri(s.text);
        // The address is turned into text inside an optional, so that a refused website compares
        // as "no value" and cannot be mistaken for an empty address.
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, s.url) << s.text.toStdString();
    }
    // A first count of 0 means it is not known yet, so the second one is shown. Any other first
    // count wins, even when it is smaller, as 7 is against 42.
    EXPECT_EQ(headerBookCount(0, 42), 42);
    EXPECT_EQ(headerBookCount(7, 42), 7);
}

TEST(PeerCatalogueRules, PeerCoversComeThroughTheLocalProxy) {
    const QString peer = QStringLiteral("http://192.168.1.20:8000");
    // The peer's address travels as a query value, so its colons and slashes must be escaped as
    // %3A and %2F.
    const QString proxied = QStringLiteral("/api/peers/cover-proxy?peer_url=http%3A%2F%2F192.168.1.20%3A8000&book_id=b-1");
    // A cover path under the peer's API, relative or with the peer's own address, becomes a proxy
    // address built from the book's id; without an id there is nothing to build it from. A cover
    // on another host is used directly. A path on the peer's disk, or an address at the peer
    // outside its API, gives no cover.
    const struct {
        const char* name;
        std::optional<QString> id, cover;
        std::optional<QString> url;
    } cases[] = {
        {"peer path", QStringLiteral("b-1"), QStringLiteral("/api/books/b-1/cover"), proxied},
        {"peer's own address", QStringLiteral("b-1"), QStringLiteral("http://192.168.1.20:8000/api/books/b-1/cover"), proxied},
        {"peer's own address, no id", std::nullopt, QStringLiteral("http://192.168.1.20:8000/api/books/b-1/cover"), std::nullopt},
        {"peer's own address, not its API", QStringLiteral("b-1"), QStringLiteral("http://192.168.1.20:8000/covers/x.jpg"), std::nullopt},
        {"public service", QStringLiteral("b-1"), QStringLiteral("https://covers.example.org/b/1.jpg"), QStringLiteral("https://covers.example.org/b/1.jpg")},
        {"peer's file", QStringLiteral("b-1"), QStringLiteral("/home/alice/covers/1.jpg"), std::nullopt},
        {"none", QStringLiteral("b-1"), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Book book({.id = c.id, .title = QStringLiteral("T"), .coverUrl = c.cover});
        // The relay address is passed in each row, yet no expected result contains it: the proxy
        // is told the peer's http address.
        EXPECT_EQ(peerCoverUrl(book, peer, QStringLiteral("relay://alice")), c.url);
    }
}

// ---- The library avatar

TEST(LibraryAvatarTable, LetterAndColours) {
    const struct {
        QString name;
        // The letter is a string and not a single character, since one visible letter can take
        // more: "ß" becomes "SS" in upper case, and some symbols need two UTF-16 units that must
        // not be split.
        QString letter;
    } letters[] = {
        {QStringLiteral("  élise's books "), QStringLiteral("É")},
        {QStringLiteral("bob"), QStringLiteral("B")},
        {QString::fromUtf8("\xF0\x9D\x94\x84lpha"), QString::fromUtf8("\xF0\x9D\x94\x84")},  // outside 16 bits, kept whole
        {QString::fromUtf8("\xF0\x9F\x93\x9A shelf"), QString::fromUtf8("\xF0\x9F\x93\x9A")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QStringLiteral("ßchule"), QStringLiteral("SS")},
    };
    for (const auto& l : letters) EXPECT_EQ(LibraryAvatar::initialFor(l.name), l.letter) << l.name.toStdString();

    const QColor primary(0x21, 0x96, 0xF3);
    EXPECT_EQ(LibraryAvatar::discColor(primary, false), primary);
    const QColor pale = LibraryAvatar::discColor(primary, true);
    // QColor::rgb() leaves the transparency out, so this line checks the colour alone and the next
    // one the transparency. The tolerance there allows for rounding to 8 bits: 38/255 is about
    // 0.149.
    EXPECT_EQ(pale.rgb(), primary.rgb());
    EXPECT_NEAR(pale.alphaF(), 0.15, 0.01);
    EXPECT_EQ(LibraryAvatar::pictureRequestSize(22), 88);

    // Without a configuration: the letter on the full colour; the mascot never asks the network;
    // a drawn avatar asks the rendering service at four times the radius.
    LibraryAvatar none(std::nullopt, QStringLiteral("Alice"), 22, primary, Qt::white);
    EXPECT_FALSE(none.showsPicture());
    EXPECT_TRUE(none.requestedUrl().isEmpty());
    EXPECT_EQ(none.size(), QSize(44, 44));
    LibraryAvatar mascot(AvatarConfig(QStringLiteral("tomekin"), QStringLiteral("seed")), QStringLiteral("Alice"), 22, primary, Qt::white);
    EXPECT_TRUE(mascot.requestedUrl().isEmpty());
    // The service address is shared by the whole process. It is kept here and put back at the end,
    // so that later tests do not inherit the loopback address.
    const QString shipped = AvatarConfig::serviceBaseUrl();
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    LibraryAvatar drawn(AvatarConfig(QStringLiteral("bottts"), QStringLiteral("seed")), QStringLiteral("Alice"), 22, primary, Qt::white);
    EXPECT_TRUE(drawn.requestedUrl().startsWith(QLatin1String("http://127.0.0.1:9"))) << drawn.requestedUrl().toStdString();
    EXPECT_TRUE(drawn.requestedUrl().contains(QLatin1String("88"))) << drawn.requestedUrl().toStdString();
    // No event loop has run since the avatar was made, so no picture can have arrived and the
    // letter is still what shows.
    EXPECT_FALSE(drawn.showsPicture());
    AvatarConfig::setServiceBaseUrl(shipped);
}

// ---- Marks of a peer's books

// Nothing reached: the rules read only the sets and the statuses.
class SetsOnly final : public PeerBookServices {
public:
    QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() override { co_return std::nullopt; }
    QCoro::Task<PeerBorrowReply> requestBook(int, QString, QString, QString) override { co_return PeerBorrowReply{}; }
    // This answer is what keeps ensureLibraryStatus from asking anything at the end of the test
    // below.
    bool coreAvailable() const override { return false; }
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook) override { co_return std::nullopt; }
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> libraryIsbnStatus(QStringList) override { co_return {}; }
    void catalogueChanged() override {}
};

TEST(PeerBookMarksRules, BorrowStatesAndLabels) {
    SetsOnly services;
    PeerBookMarks marks(services, QStringLiteral("http://127.0.0.1:1"));
    // The sets are given in the order pending, borrowed, on loan. Each holds one ISBN, and 444 is
    // in none of them, so that number stands for a book whose state depends on its copies and
    // owner alone.
    marks.setSets({QStringLiteral("111")}, {QStringLiteral("222")}, {QStringLiteral("333")});
    const auto book = [](std::optional<QString> isbn, std::optional<int> copies = std::nullopt, bool owned = true) {
        return Book({.title = QStringLiteral("Walden"), .isbn = isbn, .owned = owned, .availableCopies = copies});
    };
    // Unknown copies count as borrowable, zero copies do not. A book the peer does not own keeps
    // the ordinary labels and is told apart by canBorrow and the "block" icon. The row and the
    // sheet word the offer differently, "borrow" against "request_to_borrow", but share the labels
    // for the other states.
    const struct {
        const char* name;
        Book book;
        bool canBorrow;
        QString row, sheet, icon;
    } cases[] = {
        {"pending", book(QStringLiteral("111")), false, QStringLiteral("borrow_pending"), QStringLiteral("borrow_pending"), QStringLiteral("hourglass_empty")},
        {"borrowed", book(QStringLiteral("222")), false, QStringLiteral("borrow_active"), QStringLiteral("borrow_active"), QStringLiteral("hourglass_empty")},
        {"on loan", book(QStringLiteral("333")), false, QStringLiteral("borrow_on_loan"), QStringLiteral("borrow_on_loan"), QStringLiteral("swap_horiz")},
        {"free", book(QStringLiteral("444")), true, QStringLiteral("borrow"), QStringLiteral("request_to_borrow"), QStringLiteral("swap_horiz")},
        {"copies unknown, no ISBN", book(std::nullopt), true, QStringLiteral("borrow"), QStringLiteral("request_to_borrow"), QStringLiteral("swap_horiz")},
        {"no copy left", book(QStringLiteral("444"), 0), false, QStringLiteral("borrow_unavailable"), QStringLiteral("borrow_unavailable"), QStringLiteral("block")},
        {"two copies", book(QStringLiteral("444"), 2), true, QStringLiteral("borrow"), QStringLiteral("request_to_borrow"), QStringLiteral("swap_horiz")},
        {"not owned by the peer", book(QStringLiteral("444"), std::nullopt, false), false, QStringLiteral("borrow"), QStringLiteral("request_to_borrow"), QStringLiteral("block")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(marks.canBorrow(c.book), c.canBorrow);
        EXPECT_EQ(marks.rowBorrowLabel(c.book), c.row);
        EXPECT_EQ(marks.sheetBorrowLabel(c.book), c.sheet);
        EXPECT_EQ(marks.sheetBorrowIcon(c.book), c.icon);
    }
    // A book without an ISBN is remembered by its title. The "title:" prefix keeps such a key
    // apart from a real ISBN.
    EXPECT_EQ(PeerBookMarks::readKeyOf(book(std::nullopt)), QStringLiteral("title:Walden"));
    EXPECT_EQ(PeerBookMarks::readKeyOf(book(QStringLiteral("444"))), QStringLiteral("444"));
    // Without a core nothing is asked and no mark shows.
    marks.ensureLibraryStatus({book(QStringLiteral("444"))});
    EXPECT_TRUE(marks.statusRequestedIsbns().isEmpty());
    EXPECT_FALSE(marks.libraryMark(book(QStringLiteral("444"))));
}

}  // namespace
