// The book list when its load fails, over the real core server in HTTP mode: the failure and a
// retry instead of the welcome view of an empty library, a retry that loads once the server is
// back, and books already shown that stay when a later load fails.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "login_test_server.h"
#include "backends/backends.h"
#include "services/ffi_service.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/library/book_list_data_source.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/book_list_states.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "support/test_core.h"

namespace {

using test_support::LoginTestServer;
using test_support::spinUntil;

// Wraps a ready token in a task, as the service asks for its token asynchronously. The parameter
// is taken by value so that the coroutine frame holds its own copy.
QCoro::Task<std::optional<QString>> tokenOf(QString token) { co_return token; }

// Builds the chain from a running server through the service, the backends and the data source to
// the screen, each link made from the one before it. Tests stop or restart the server to make
// loads fail or succeed.
class BookListErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        _server.addBooks({QStringLiteral("Dune"), QStringLiteral("Emma")});
        // Signing in needs the server, so it happens here, before a test may stop it. The token is
        // then kept and handed out again for each request.
        const QString token = _server.signIn();
        _api = std::make_unique<ApiService>([token] { return tokenOf(token); }, _server.baseUrl());
        _backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
        _source = std::make_unique<BackendBookListDataSource>(_backends->catalogue(), _backends->profile());
        _settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        _settings->loadSettings();
    }

    void TearDown() override {
        // Taken down from the top: the screen holds plain pointers to the data source and the
        // settings, and the source was built on the backends, so each user goes before what it
        // uses.
        _list.reset();
        _source.reset();
        _backends.reset();
        _api.reset();
        // The theme belongs to the whole application, so the default is put back for the tests
        // that follow.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    }

    // Replaces an earlier screen, so a reference from a previous call is no longer valid after the
    // next one. Without translations the labels are the bare keys, for example retry instead of
    // Retry.
    BookListScreen& build(bool translated = false) {
        BookListScreen::Dependencies deps;
        deps.dataSource = _source.get();
        deps.theme = _settings.get();
        if (translated) {
            TranslationService::loadTranslations();
            deps.translate = TranslationService::lookupFor([s = _settings.get()] { return s->locale(); });
        }
        _list = std::make_unique<BookListScreen>(BookListScreen::Params{}, std::move(deps));
        _list->resize(720, 640);
        _list->show();
        return *_list;
    }

    // Says only that loading has ended, whether it worked or failed, so the tests also check which
    // body is shown.
    static bool settled(const BookListScreen& list) { return !list.isLoading(); }

    static QWidget* shownBody(const BookListScreen& list) {
        return list.findChild<QStackedWidget*>()->currentWidget();
    }

    LoginTestServer _server;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<Backends> _backends;
    std::unique_ptr<BackendBookListDataSource> _source;
    std::unique_ptr<ThemeProvider> _settings;
    std::unique_ptr<BookListScreen> _list;
};

TEST_F(BookListErrorTest, AnUnreachableServerShowsTheFailureAndRetryLoadsOnceItIsBack) {
    // Stopped before the screen exists, so its very first load fails and no books are there to
    // fall back on.
    _server.stop();
    BookListScreen& list = build();
    ASSERT_TRUE(spinUntil([&] { return settled(list); }));
    EXPECT_EQ(list.body(), BookListScreen::Body::error);
    // A failed load must not pass for an empty library, although both have no books to show.
    EXPECT_FALSE(list.isZeroState());
    ASSERT_TRUE(list.loadError());
    EXPECT_FALSE(list.loadError()->isEmpty());
    BookListErrorState* error = list.errorState();
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->message(), *list.loadError());
    EXPECT_EQ(error->findChild<QLabel*>(QStringLiteral("bookListErrorTitle"))->text(),
              QStringLiteral("book_list_load_error_title"));
    EXPECT_EQ(error->retryButton()->text(), QStringLiteral("retry"));
    EXPECT_FALSE(list.findChild<QWidget*>(QStringLiteral("bookListZeroState"))->isVisible());
    test_support::saveScreenshot(list, QStringLiteral("book_list_error"));

    // Still down: the retry fails the same way.
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    // The click starts loading at once. This matters for the wait below, which could otherwise be
    // satisfied by the state left from the first failure.
    EXPECT_TRUE(list.isLoading());
    ASSERT_TRUE(spinUntil([&] { return settled(list); }));
    EXPECT_EQ(list.body(), BookListScreen::Body::error);

    _server.restart();
    // The same error widget is pressed again, so it has to survive a failed retry instead of being
    // replaced.
    QTest::mouseClick(error->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return settled(list) && list.body() == BookListScreen::Body::list; }));
    EXPECT_FALSE(list.loadError());
    EXPECT_EQ(list.allBooksCount(), 2);
    // The cast makes both sides plain widget pointers for the comparison.
    EXPECT_EQ(shownBody(list), static_cast<QWidget*>(list.listView()));
}

TEST_F(BookListErrorTest, BooksOnScreenStayWhenALaterLoadFails) {
    BookListScreen& list = build();
    ASSERT_TRUE(spinUntil([&] { return settled(list) && list.body() == BookListScreen::Body::list; }));
    // The first load has finished and its two books are on screen, so only the next load can fail.
    _server.stop();
    // A return to the foreground loads again.
    list.didChangeAppLifecycleState(Qt::ApplicationInactive);
    list.didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(list.isLoading());
    ASSERT_TRUE(spinUntil([&] { return settled(list); }));
    EXPECT_EQ(list.body(), BookListScreen::Body::list);
    // The later failure leaves no error set: the list body and both books stay as they were.
    EXPECT_FALSE(list.loadError());
    EXPECT_EQ(list.allBooksCount(), 2);
}

TEST_F(BookListErrorTest, TheErrorStateReadsInTheLightAndDarkThemes) {
    _server.stop();
    struct Case {
        const char* theme;
        int width;
        const char* name;
    } cases[] = {{"default", 720, "book_list_error_default"}, {"dark", 720, "book_list_error_dark"},
                 {"default", 340, "book_list_error_narrow"}};
    for (const Case& c : cases) {
        // The style is stored in the settings and also applied to the application, because the
        // banner colour comes from the settings while the widgets draw with the application's
        // theme.
        _settings->setThemeStyle(QLatin1String(c.theme));
        applyThemeData(*qApp, buildThemeData(QLatin1String(c.theme), _settings->bannerColor()));
        BookListScreen& list = build(true);
        list.resize(c.width, 600);
        ASSERT_TRUE(spinUntil([&] { return settled(list); }));
        ASSERT_EQ(list.body(), BookListScreen::Body::error);
        EXPECT_EQ(list.errorState()->retryButton()->text(), QStringLiteral("Retry"));
        const QImage shot = test_support::saveScreenshot(list, QLatin1String(c.name));
        EXPECT_FALSE(test_support::isBlank(shot));
        // The texts stay inside the page.
        auto* message = list.errorState()->findChild<QLabel*>(QStringLiteral("bookListErrorMessage"));
        EXPECT_GE(message->mapTo(&list, QPoint(0, 0)).x(), 0) << c.name;
        // Both edges of the message are mapped into the screen's coordinates. At a width of 340,
        // for instance, its right edge may not lie beyond 340.
        EXPECT_LE(message->mapTo(&list, QPoint(message->width(), 0)).x(), c.width) << c.name;
    }
}

}  // namespace
