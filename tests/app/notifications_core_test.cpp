// The notification holder, the operation log holder and their screens against the real core in
// this process (the standalone server has neither): reminders raised once across polls, read /
// dismiss / clear reaching the core, the log's filters after a known run of writes, and outside
// texts shown as the characters they are.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QApplication>
#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/http_notifications_backend.h"
#include "backends/lending_backend.h"
#include "backends/notifications_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "platform/http_types.h"
#include "models/contact.h"
#include "models/copy.h"
#include "platform/preferences_store.h"
#include "state/notification_provider.h"
#include "state/operation_log_provider.h"
#include "state/theme_provider.h"
#include "screens/notifications/notification_tile.h"
#include "screens/notifications/notifications_screen.h"
#include "screens/settings/operation_log_entries.h"
#include "screens/settings/operation_log_rules.h"
#include "screens/settings/operation_log_screen.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/model_check.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/shell/provider_notification_source.h"
#include "widgets/shell/tomekin_app_bar.h"
#include "support/model_check.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;
using Notes = std::vector<corewire::CoreNotification>;

// Runs the notification and operation log holders, and the screens above them, against a real core
// in the same process. Tests write books, copies, contacts and loans through the backend, let the
// holder poll or load, then compare what the holder or screen shows with what the core answers
// when asked directly. Due dates are counted from today because the reminders depend on the
// current date. Backend calls are awaited with waitFor; work started by a screen or a filter has
// no task to await, so spinUntil runs until its effect is visible.
QString dayFromToday(int offset) { return QDate::currentDate().addDays(offset).toString(Qt::ISODate); }

// The cast turns count_if's signed result into the unsigned type that the 1u literals are compared
// with.
size_t countOfEvent(const Notes& notes, const std::string& eventType) {
    return static_cast<size_t>(std::count_if(notes.begin(), notes.end(), [&](const auto& n) { return n.eventType == eventType; }));
}

// Each test gets its own backend and holder, so counts start from that test's writes alone. The
// holder is not started here: a test calls init() itself, after the loans it wants reminders for.
class NotificationsCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend comes first because the holder is built from its notification and lending
        // parts.
        _backend = std::make_unique<CatalogBackend>(CatalogMode::Native);
        _provider = std::make_unique<NotificationProvider>(notifications(), _backend->lending(), PreferencesStore::instance());
    }
    void TearDown() override {
        // Reverse order of SetUp: the holder goes while the backend parts it was given still
        // exist.
        _provider.reset();
        _backend.reset();
        // The theme is set on the application, which outlives the test, so a test that ended in
        // dark must not pass it on to the next one.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    }

    NotificationsBackend& notifications() { return _backend->backends().notifications(); }
    // Asks the core and not the holder. Comparing the two is how the tests tell a change that
    // reached the core from one made in the holder's memory alone.
    Notes coreList() { return test_support::waitFor(notifications().listNotifications(std::nullopt)); }
    int coreUnread() { return test_support::waitFor(notifications().unreadCount()); }

    QString addBook(const QString& title) {
        BookChanges book;
        book.title = title;
        // Ownership matters to the log test: an owned book's first copy adds an UPDATE entry of
        // its own. If creation returns no id, the caller gets a null string.
        book.owned = true;
        return test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
    }

    // A running loan of a new book to a new borrower, due `dueOffset` days from today.
    void lendDue(const QString& title, const QString& borrower, int dueOffset) {
        // Book, copy, contact and loan are made in this order because each later record needs the
        // id of an earlier one. The loan starts 20 days ago, so it still begins before its due
        // date when dueOffset is negative, such as -3.
        CopyChanges copy;
        copy.bookId = addBook(title);
        const QString copyId = test_support::waitFor(_backend->catalogue().createCopy(copy)).id().value_or(QString());
        const Contact contact = test_support::waitFor(_backend->lending().createContact(Contact({.name = borrower})));
        test_support::waitFor(_backend->lending().createLoan(
            {.copyId = copyId, .contactId = contact.id().value_or(QString()), .loanDate = dayFromToday(-20), .dueDate = dayFromToday(dueOffset)}));
    }

    // Built with the fixture, so it is in place before SetUp creates the backend. Tests read what
    // was captured through the static LogCapture::lines().
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<NotificationProvider> _provider;
};

TEST_F(NotificationsCoreTest, ADueLoanRaisesOneReminderWhateverThePolls) {
    lendDue(QStringLiteral("Dune"), QStringLiteral("Durand"), 1);
    test_support::waitFor(_provider->init());
    EXPECT_TRUE(_provider->polling());
    // init() is followed by three more polls on the same due loan, so a reminder raised once per
    // poll would make the count below exceed 1.
    for (int i = 0; i < 3; ++i) test_support::waitFor(_provider->pollTick());

    const Notes core = coreList();
    EXPECT_EQ(countOfEvent(core, "loan_due_reminder"), 1u);
    // The badge count must be right from polling alone; the list itself is loaded only on the next
    // line.
    EXPECT_EQ(_provider->unreadCount(), coreUnread());
    test_support::waitFor(_provider->loadNotifications());
    ASSERT_EQ(countOfEvent(_provider->notifications(), "loan_due_reminder"), 1u);
    // The assertion above guarantees a match, so the iterator can be dereferenced. Begin and end
    // come from two separate calls, which works only while notifications() returns a reference to
    // the same container.
    const auto reminder = std::find_if(_provider->notifications().begin(), _provider->notifications().end(),
                                       [](const auto& n) { return n.eventType == "loan_due_reminder"; });
    EXPECT_EQ(reminder->title, "Dune");
    EXPECT_NE(QString::fromStdString(reminder->body.value_or("")).indexOf(QStringLiteral("Durand")), -1);
    // Later polls now reload the list too, still with the one reminder.
    test_support::waitFor(_provider->pollTick());
    EXPECT_EQ(countOfEvent(_provider->notifications(), "loan_due_reminder"), 1u);
}

// The standalone server keeps no notifications: the holder neither polls nor logs a failure
// every half minute.
TEST_F(NotificationsCoreTest, ACoreWithoutNotificationsIsNotPolled) {
    // The request handler answers at once with a default response, so no server is needed. The
    // fixture's own holder stays unstarted in this test, which leaves the local one as the only
    // holder that init() is called on.
    HttpNotificationsBackend none([](HttpRequest) -> QCoro::Task<HttpResponse> { co_return HttpResponse{}; });
    NotificationProvider provider(none, _backend->lending(), PreferencesStore::instance());
    test_support::waitFor(provider.init());
    EXPECT_FALSE(provider.polling());
    EXPECT_EQ(provider.unreadCount(), 0);
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(QStringLiteral("NotificationProvider"))) << line.toStdString();
}

TEST_F(NotificationsCoreTest, TheBellShowsTheCoreCount) {
    lendDue(QStringLiteral("Soon"), QStringLiteral("Ada"), 1);
    lendDue(QStringLiteral("Late"), QStringLiteral("Bo"), -2);
    test_support::waitFor(_provider->init());
    // Read after init(), by which time the reminders for both loans must exist. The check is for
    // at least two, and the badge is compared with the number actually found.
    const int unread = coreUnread();
    ASSERT_GE(unread, 2);
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    ProviderNotificationSource source(*_provider);
    for (const bool dark : {false, true}) {
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(dark ? "dark" : "default"), QColor(0x2196F3)));
        QWidget window;
        window.resize(dark ? 360 : 900, 64);
        AppBarServices services;
        services.settings = settings.provider.get();
        services.navigator = &navigator;
        services.translate = shell_fakes::englishLookup();
        services.notifications = &source;
        // Calls back immediately with an empty pixmap, so the bar has its answer without loading
        // an image.
        services.loadImage = [](const QString&, QObject*, std::function<void(const QPixmap&)> done) { done(QPixmap()); };
        TomekinAppBarOptions options;
        options.title = QStringLiteral("Books");
        // The window is the parent and deletes the bar at the end of each pass. The source and the
        // navigator are declared outside the loop and so outlive both bars.
        auto* bar = new TomekinAppBar(services, std::move(options), &window);
        bar->resize(window.width(), bar->preferredHeight());
        window.show();
        QApplication::processEvents();
        EXPECT_EQ(bar->bellBadgeText(), QString::number(unread));
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(*bar, QString::fromLatin1(dark ? "notifications_bell_dark_narrow" : "notifications_bell_light_wide"))));
    }
    // One read elsewhere: the next poll brings the badge down.
    test_support::waitFor(notifications().markAllRead());
    test_support::waitFor(_provider->pollTick());
    EXPECT_EQ(source.unreadCount(), 0);
}

TEST_F(NotificationsCoreTest, MarkReadDismissAndClearAllReachTheCore) {
    lendDue(QStringLiteral("Soon"), QStringLiteral("Ada"), 1);
    lendDue(QStringLiteral("Today"), QStringLiteral("Bo"), 0);
    lendDue(QStringLiteral("Late"), QStringLiteral("Cy"), -3);
    test_support::waitFor(_provider->init());
    test_support::waitFor(_provider->loadNotifications());
    // A copy, not a reference: its ids and size must stay as they were while the holder's list
    // shrinks below.
    const Notes held = _provider->notifications();
    ASSERT_GE(held.size(), 3u);
    const int unread = _provider->unreadCount();
    // Everything is still unread at this point, so each step can be checked as an offset. With
    // three notifications the unread count goes 3, 2, 2 again for the repeated read, 1 after the
    // dismissal, then 0.
    ASSERT_EQ(unread, static_cast<int>(held.size()));
    ASSERT_EQ(unread, coreUnread());

    const int first = held[0].id;
    test_support::waitFor(_provider->markRead(first));
    EXPECT_EQ(_provider->unreadCount(), unread - 1);
    EXPECT_EQ(coreUnread(), unread - 1);
    // Reading keeps the row in its place and stamps it, so index 0 is still the same notification.
    // Only a dismissal removes a row.
    EXPECT_TRUE(_provider->notifications()[0].readAt.has_value());
    // Again: already read, so nothing more is counted off.
    test_support::waitFor(_provider->markRead(first));
    EXPECT_EQ(_provider->unreadCount(), unread - 1);

    // This one has not been read, so dismissing it must lower the unread count as well as the list
    // size.
    const int second = held[1].id;
    test_support::waitFor(_provider->dismiss(second));
    EXPECT_EQ(_provider->notifications().size(), held.size() - 1);
    EXPECT_EQ(_provider->unreadCount(), unread - 2);
    const Notes afterDismiss = coreList();
    EXPECT_EQ(afterDismiss.size(), held.size() - 1);
    EXPECT_TRUE(std::none_of(afterDismiss.begin(), afterDismiss.end(), [&](const auto& n) { return n.id == second; }));
    EXPECT_EQ(coreUnread(), unread - 2);

    test_support::waitFor(_provider->markAllRead());
    EXPECT_EQ(_provider->unreadCount(), 0);
    EXPECT_EQ(coreUnread(), 0);

    test_support::waitFor(_provider->clearAll());
    EXPECT_TRUE(_provider->notifications().empty());
    EXPECT_EQ(_provider->unreadCount(), 0);
    EXPECT_TRUE(coreList().empty());
    // Fetches the count again, so the zero is confirmed by the core and does not rest on what
    // clearAll() left in the holder.
    test_support::waitFor(_provider->refreshUnreadCount());
    EXPECT_EQ(_provider->unreadCount(), 0);
}

// The screen's rows over the real core: dismissed by Delete, by their close button (clicked, or
// reached by Tab and pressed) and by a drag towards the start edge; each reaches the core.
TEST_F(NotificationsCoreTest, TheScreensRowsAreDismissedByKeyboardButtonAndDrag) {
    // Five loans, due today or tomorrow in turn. Four are dismissed below, which leaves at least
    // one row for the short drag and the click at the end.
    for (int i = 0; i < 5; ++i) lendDue(QStringLiteral("Book %1").arg(i), QStringLiteral("Reader %1").arg(i), i % 2);
    test_support::waitFor(_provider->init());
    test_support::waitFor(_provider->loadNotifications());
    test_support::RecordingNavigator navigator(QStringLiteral("/notifications"));
    NotificationsScreen::Dependencies deps;
    deps.notifications = _provider.get();
    deps.navigator = &navigator;
    deps.translate = test_support::english();
    NotificationsScreen screen(std::move(deps));
    test_support::checkModel(screen.model());
    screen.resize(420, 640);
    screen.show();
    // Before the opening marks them read: the unread rows' look.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("notifications_unread_light_narrow"))));
    // The holder has been loaded already, but opening the screen may load again. Waiting for both
    // conditions keeps a late reload from replacing rows during the gestures.
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.model()->rowCount() >= 5 && !_provider->isLoading(); }));
    NotificationListView* list = screen.listView();
    // Applies one gesture to row 0 and waits for the core to lose exactly one notification, then
    // for the model to follow. The second wait matters because the next call reads row 0 again. An
    // ASSERT in here ends only this lambda, not the test.
    const auto dismissedBy = [&](const char* how, const std::function<void()>& act) {
        SCOPED_TRACE(how);
        const size_t before = coreList().size();
        // Taken before the gesture, since afterwards row 0 is a different notification.
        const int gone = screen.model()->row(0).notification.id;
        act();
        ASSERT_TRUE(test_support::spinUntil([&] { return coreList().size() == before - 1; }));
        const Notes left = coreList();
        EXPECT_TRUE(std::none_of(left.begin(), left.end(), [&](const auto& n) { return n.id == gone; }));
        ASSERT_TRUE(test_support::spinUntil([&] { return screen.model()->rowCount() == int(before - 1); }));
    };
    dismissedBy("Delete", [&] {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(screen.model()->index(0));
        QTest::keyClick(list, Qt::Key_Delete);
    });
    // Mouse events go to the viewport, the widget whose coordinates item rectangles are given in.
    dismissedBy("the close button", [&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->closeRect(0).center()); });
    // Tab must move from the row to its close button inside the list before it leaves the list.
    // Return then acts on the button, not on the row.
    dismissedBy("Tab to the close button", [&] {
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(screen.model()->index(0));
        EXPECT_EQ(list->focusedPart(), NotificationListView::Part::Row);
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_EQ(list->focusedPart(), NotificationListView::Part::Close);
        QTest::keyClick(list, Qt::Key_Return);
    });
    dismissedBy("a drag", [&] {
        const QRect row = list->visualRect(screen.model()->index(0));
        // Starts right of the centre to leave room for the travel. In a row 400 wide the press is
        // near x = 300, the moves come in steps of 20, and the release is 200 further left, half
        // the row's width.
        const QPoint from(row.center().x() + 100, row.center().y());
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        for (int dx = 20; dx <= row.width() / 2; dx += 20) QTest::mouseMove(list->viewport(), from - QPoint(dx, 0));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from - QPoint(row.width() / 2, 0));
    });
    // A short drag springs back and dismisses nothing; a click taps (a reminder opens no page).
    const size_t kept = coreList().size();
    const QRect row = list->visualRect(screen.model()->index(0));
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, row.center());
    // Thirty pixels is well short of the half-row drag above, so the row must be back at offset 0
    // as soon as the button is released.
    QTest::mouseMove(list->viewport(), row.center() - QPoint(30, 0));
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, row.center() - QPoint(30, 0));
    EXPECT_EQ(list->swipeOffset(0), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // Nothing is expected to happen, so there is no condition to wait for. A fixed pause gives an
    // unwanted dismissal or page change time to show up.
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(coreList().size(), kept);
    EXPECT_TRUE(navigator.pushed.isEmpty());
}

TEST_F(NotificationsCoreTest, OperationLogFiltersAfterAKnownRunOfWrites) {
    // The row counts in the table follow from these writes: three book inserts, one rename, one
    // delete and one contact. A write added here changes the expected numbers.
    const QString alpha = addBook(QStringLiteral("Alpha"));
    const QString beta = addBook(QStringLiteral("Beta"));
    const QString gamma = addBook(QStringLiteral("Gamma"));
    BookChanges rename;
    rename.title = QStringLiteral("Beta Two");
    test_support::waitFor(_backend->catalogue().updateBook(beta, rename));
    test_support::waitFor(_backend->catalogue().deleteBook(gamma));
    test_support::waitFor(_backend->lending().createContact(Contact({.name = QStringLiteral("Moreau")})));

    OperationLogProvider log(notifications());
    test_support::waitFor(log.loadAll());
    ASSERT_TRUE(log.stats().has_value());
    EXPECT_TRUE(log.entityTypes().contains(QStringLiteral("books")));
    EXPECT_TRUE(log.entityTypes().contains(QStringLiteral("contacts")));
    EXPECT_EQ(log.totalPages(), OperationLogProvider::pageCountFor(log.stats()->total));

    using S = std::optional<QString>;
    // The table is built right after loadAll(), so the last case records the unfiltered number of
    // entries, and a blank search must give that same number. The four updates are one for each of
    // the three owned books plus the rename.
    struct Case {
        S entity, operation, status, search;
        size_t rows;
        S onlyId;  // every row is of this entity, when set
    } cases[] = {
        {QStringLiteral("books"), QStringLiteral("INSERT"), {}, {}, 3, {}},
        // Each owned book's first copy marks it owned: three updates besides the rename.
        {QStringLiteral("books"), QStringLiteral("UPDATE"), {}, {}, 4, {}},
        {QStringLiteral("books"), QStringLiteral("DELETE"), {}, {}, 1, gamma},
        {QStringLiteral("contacts"), {}, {}, {}, 1, {}},
        {QStringLiteral("books"), {}, QStringLiteral("failed"), {}, 0, {}},
        {QStringLiteral("books"), {}, {}, QStringLiteral("  Beta Two "), 1, beta},
        // The id is also in its copy's payload.
        {{}, {}, {}, alpha, 3, {}},
        {{}, {}, {}, QStringLiteral("   "), log.entries().size(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity.value_or("*").toStdString() + " " + c.operation.value_or("*").toStdString() + " " +
                     c.status.value_or("*").toStdString() + " " + c.search.value_or("*").toStdString());
        // Clears the previous case's filters and lets that reload finish, so its rows cannot be
        // taken for this case's result.
        log.resetFilters();
        ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
        // The four filters are set without waiting in between. The rows checked afterwards must
        // satisfy all of them together, whichever load finishes first.
        log.setEntityTypeFilter(c.entity);
        log.setOperationFilter(c.operation);
        log.setStatusFilter(c.status);
        log.setSearchQuery(c.search);
        EXPECT_EQ(log.currentPage(), 0);
        ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
        EXPECT_EQ(log.entries().size(), c.rows);

        for (const auto& e : log.entries()) {
            if (c.entity) EXPECT_EQ(QString::fromStdString(e.entityType), *c.entity);
            if (c.operation) EXPECT_EQ(QString::fromStdString(e.operation), *c.operation);
            if (c.onlyId) EXPECT_EQ(QString::fromStdString(e.entityId), *c.onlyId);
        }
    }
    // The page count follows the whole log, not the filtered rows.
    EXPECT_EQ(log.totalPages(), OperationLogProvider::pageCountFor(log.stats()->total));
    // The provider is local to this test, so the last reload is allowed to finish before it goes
    // out of scope.
    log.resetFilters();
    ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
}

// The viewer names the tables in words and says in one line what each entry changed.
TEST_F(NotificationsCoreTest, TheOperationLogSaysWhatChangedInWords) {
    const QString dune = addBook(QStringLiteral("Dune"));
    BookChanges rename;
    rename.title = QStringLiteral("Dune Messiah");
    test_support::waitFor(_backend->catalogue().updateBook(dune, rename));

    OperationLogProvider log(notifications());
    test_support::RecordingNavigator navigator(QStringLiteral("/operation-log"));
    // The screen receives pointers to the log and the navigator. Both are declared before it and
    // are therefore destroyed after it.
    OperationLogScreen screen({.log = &log, .navigator = &navigator, .translate = test_support::english()});
    test_support::checkModel(screen.model());
    screen.resize(720, 640);
    screen.show();
    // No loadAll() is called here: showing the screen has to fetch the entries by itself.
    ASSERT_TRUE(test_support::spinUntil([&] { return screen.model()->rowCount() > 0 && !log.isLoading(); }));
    std::optional<int> renamed;
    for (int i = 0; i < screen.model()->rowCount(); ++i) {
        const auto& e = screen.model()->entry(i);
        // The same book also has the update that marks it owned, so the new title in the payload
        // is what singles out the rename.
        if (e.entityType == "books" && e.operation == "UPDATE" && e.entityId == dune.toStdString() &&
            QString::fromStdString(e.payload.value_or("")).contains(QStringLiteral("Messiah"))) {
            renamed = i;
        }
    }
    ASSERT_TRUE(renamed);
    const QModelIndex index = screen.model()->index(*renamed);
    EXPECT_EQ(index.data(Qt::DisplayRole).toString(), QStringLiteral("Book"));
    const QString spoken = index.data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(spoken.contains(QStringLiteral("UPDATE Book #"))) << spoken.toStdString();
    // The pattern lets other field names come before Title, and the word boundaries keep a longer
    // name that merely contains it from matching.
    EXPECT_TRUE(spoken.contains(QRegularExpression(QStringLiteral("“Dune Messiah” · Changed: .*\\bTitle\\b")))) << spoken.toStdString();
    EXPECT_FALSE(spoken.contains(QLatin1Char('{'))) << "no JSON: " << spoken.toStdString();

    // The chip has to show the table in words as well: the filter value is books, the label Book.
    log.setEntityTypeFilter(QStringLiteral("books"));
    ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
    auto* chip = screen.findChild<QToolButton*>(QStringLiteral("operationLogFilterEntity"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), QStringLiteral("Book"));
    log.resetFilters();
    ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
}

// Titles, bodies and payloads come from other people: markup in them shows as typed.
TEST_F(NotificationsCoreTest, OutsideTextsShowAsTheCharactersTheyAre) {
    const QString markup = QStringLiteral("<b>x</b>");
    lendDue(markup, QStringLiteral("<i>Ann</i>"), 1);
    // Unmarked titles beside the one with markup, one of them with an accent. Together they make
    // the four rows waited for below.
    for (const char* title : {"The Left Hand of Darkness", "Middlemarch", "Les Misérables"}) {
        lendDue(QString::fromUtf8(title), QStringLiteral("Durand"), 2);
    }
    test_support::waitFor(_provider->init());

    ThemeProvider theme(PreferencesStore::instance());
    test_support::RecordingNavigator navigator(QStringLiteral("/notifications"));
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(dark ? "dark" : "default"), QColor(0x2196F3)));
        NotificationsScreen::Dependencies deps;
        deps.notifications = _provider.get();
        // The theme holder is created outside the loop, so it outlives each screen that is given
        // its address.
        deps.settings = &theme;
        deps.navigator = &navigator;
        deps.translate = test_support::english();
        NotificationsScreen screen(std::move(deps));
        screen.resize(dark ? 360 : 720, 560);
        screen.show();
        test_support::checkModel(screen.model());
        ASSERT_TRUE(test_support::spinUntil([&] { return screen.model()->rowCount() >= 4 && !_provider->isLoading(); }));
        const QList<NotificationRow>& rows = screen.model()->rows();
        // Found by the raw title, since the row's order among the four is not fixed here. The
        // iterator is turned into a model index below, before the event loop is run again.
        const auto marked = std::find_if(rows.begin(), rows.end(), [&](const NotificationRow& r) {
            return QString::fromStdString(r.notification.title) == markup;
        });
        ASSERT_NE(marked, rows.end());
        EXPECT_NE(marked->text.indexOf(QStringLiteral("<i>Ann</i>")), -1) << marked->text.toStdString();
        // What assistive technologies read of a row: its text, as typed.
        EXPECT_EQ(screen.model()->index(int(marked - rows.begin())).data(Qt::AccessibleTextRole).toString(), marked->text);
        // A QLabel's default format is AutoText, which renders text that looks like markup. Any
        // label showing a < must therefore be set to plain text explicitly.
        for (QLabel* label : screen.findChildren<QLabel*>()) {
            if (label->text().contains(QLatin1Char('<'))) EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(screen, QString::fromLatin1(dark ? "notifications_dark_narrow" : "notifications_light_wide"))));
        // Opening the screen marks everything read.
        EXPECT_TRUE(test_support::spinUntil([&] { return _provider->unreadCount() == 0; }));
    }

    // One log serves both passes, so the second screen opens on a provider that already holds
    // entries.
    OperationLogProvider log(notifications());
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(dark ? "dark" : "default"), QColor(0x2196F3)));
        OperationLogScreen screen({.log = &log, .navigator = &navigator, .translate = test_support::english()});
        screen.resize(dark ? 360 : 720, 640);
        screen.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return screen.model()->rowCount() > 0 && !log.isLoading(); }));
        // Stays -1 when no entry matches, which the assertion after the loop turns into a failure
        // before the row is used.
        int row = -1;
        for (int i = 0; i < screen.model()->rowCount(); ++i) {
            const auto& e = screen.model()->entry(i);
            if (e.entityType == "books" && e.operation == "INSERT" &&
                QString::fromStdString(e.payload.value_or("")).contains(QStringLiteral("<b>"))) {
                row = i;
            }
        }
        ASSERT_GE(row, 0);
        // A toggle would close a row that is already open, so the state is checked first. The
        // screenshot needs the payload visible.
        if (!screen.model()->isExpanded(row)) screen.model()->toggleExpanded(row);
        // Dereferencing the payload is allowed because the search above matched text inside it, so
        // it has a value.
        EXPECT_NE(operation_log_rules::decodedPayload(QString::fromStdString(*screen.model()->entry(row).payload)).indexOf(markup), -1);
        // In a window 640 high the row may lie outside the view, and the screenshot shows only
        // what is scrolled into it.
        screen.entriesView()->scrollTo(screen.model()->index(row));
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(screen, QString::fromLatin1(dark ? "operation_log_dark_narrow" : "operation_log_light_wide"))));
    }
    log.resetFilters();
    ASSERT_TRUE(test_support::spinUntil([&] { return !log.isLoading(); }));
}

}  // namespace
