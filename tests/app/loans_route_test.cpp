// "/requests" in the whole application: the rail's loans destination opens the loans screen in
// the shell, with its app bar and the tab the link asks for.

#include <gtest/gtest.h>

#include "backends/backends.h"
#include "config/startup_sequence.h"
#include "fake_http_server.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "screens/loans/loans_screen.h"
#include "services/ffi_service.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

// Starts the application root with no server to reach and checks which widgets then stand on the
// loans route. The fixture keeps ApiService's port settings, puts ports from unusedPort() in their
// place and restores the kept ones afterwards, since the settings are static and outlive a test.
// The test stores the token, assembles the startup result by hand, hands it to the root and spins
// the event loop until the loans screen is current and its first load has ended.
class LoansInTheShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        _saved = ApiService::portSettings();
        ApiPortSettings ports = _saved;
        ports.defaultPort = unusedPort();
        ports.foreignPort = unusedPort();
        // First and last are the same port, so the probed range holds one port.
        ports.probeFirst = ports.probeLast = unusedPort();
        ApiService::setPortSettings(ports);
    }
    void TearDown() override { ApiService::setPortSettings(_saved); }

    startup_test::IsolatedStores _stores;
    ApiPortSettings _saved;
};

TEST_F(LoansInTheShellTest, TheLoansDestinationOpensTheScreenInTheShell) {
    WizardService::markOnboardingTourSeen();
    test_support::waitFor(startup_test::auth().saveToken(QStringLiteral("issued-by-the-server")));
    StartupResult startup;
    startup.settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
    startup.settings->loadSettings();
    startup.backends = Backends::create({.environment = startup.environment});
    startup.backupScheduler = StartupSubsystems::standard().makeBackupScheduler(PreferencesStore::instance(), startup.backends);
    // Both switches are read before the move below, which leaves startup.settings null.
    const bool lends = startup.settings->canLendBooks();
    const bool borrows = startup.settings->canBorrowBooks();
    AppRoot root(std::move(startup));
    root.start(QStringLiteral("/requests?tab=borrowed"));
    LoansScreen* screen = nullptr;
    ASSERT_TRUE(test_support::spinUntil([&] {
        // The cast gives null while another screen, or none, is current, so the spin goes on until
        // the loans screen is there.
        screen = qobject_cast<LoansScreen*>(root.router().currentScreen());
        return screen != nullptr;
    }));
    auto* shell = qobject_cast<ScaffoldWithNav*>(root.router().currentPage());
    ASSERT_NE(shell, nullptr);
    root.window()->resize(900, 640);
    // Without a server the first load fails; it has to end before the root goes.
    ASSERT_TRUE(test_support::spinUntil([&] { return screen->loadsFinished() >= 1; }));
    if (lends || borrows) {
        EXPECT_NE(screen->findChild<TomekinAppBar*>(), nullptr);
        EXPECT_NE(screen->findChild<QWidget*>(QStringLiteral("loansRefresh")), nullptr);
        // currentMainTab() is a position among the shown tabs, so it has to go through mainTabs()
        // to be compared with a MainTab.
        if (borrows) EXPECT_EQ(screen->mainTabs().at(screen->currentMainTab()), loans_rules::MainTab::Borrowed);
    } else {
        EXPECT_NE(screen->disabledView(), nullptr);
    }
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*root.window(), QStringLiteral("loans_in_shell"))));
}

}  // namespace
