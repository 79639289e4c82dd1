// The reset card of the settings page in the whole application over the real core: reached by
// keyboard, it opens the three reset levels, and the full reset also takes the library off the
// local network.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>

#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/system_reset_card.h"
#include "services/mdns_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/fake_dns_sd.h"

namespace {

using test_support::spinUntil;

// Matches on object name and visibility, so a dialog that is built but hidden is passed over. Null
// means it is not there yet, or that the widget of that name is no QDialog; the test polls until
// it appears.
QDialog* shownDialog(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return qobject_cast<QDialog*>(w);
    }
    return nullptr;
}

class SettingsResetTest : public startup_test::NativeAppTest {
protected:
    void SetUp() override {
        // Installed before the base set-up, so any DNS-SD use during start-up already goes to the
        // fake this test inspects.
        DnsSdBackend::setCurrent(_dnsSd);
        NativeAppTest::SetUp();
    }
    void TearDown() override {
        // The stop is awaited while this test's fake is still the current backend; a fresh fake
        // then replaces it, so no announced state leaks into a later test.
        test_support::waitFor(MdnsService::stop());
        NativeAppTest::TearDown();
        DnsSdBackend::setCurrent(std::make_shared<test_support::FakeDnsSd>());
    }
    Router& router() { return _root->router(); }

    std::shared_ptr<test_support::FakeDnsSd> _dnsSd = std::make_shared<test_support::FakeDnsSd>();
};

TEST_F(SettingsResetTest, TheFullResetFromTheCardStopsTheLocalNetworkAnnouncement) {
    _root->window()->resize(1000, 760);
    _root->start(QStringLiteral("/books"));
    ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/books"); }));
    // The precondition of the last check: without a running announcement, `announced` would be
    // false before the reset and the test would prove nothing.
    ASSERT_TRUE(test_support::waitFor(MdnsService::startAnnouncing(QStringLiteral("My Library"), 8000, QStringLiteral("own-id"))));
    ASSERT_TRUE(_dnsSd->announced);

    router().go(QStringLiteral("/settings"));
    SettingsScreen* settings = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The router's screen may be the settings screen itself or a widget around it, so both are
        // tried on each pass.
        QWidget* page = router().currentScreen();
        settings = page ? (qobject_cast<SettingsScreen*>(page) ? qobject_cast<SettingsScreen*>(page) : page->findChild<SettingsScreen*>())
                        : nullptr;
        return settings && !settings->isLoading() && settings->resetCard() && settings->resetCard()->isVisibleTo(settings);
    }));
    SystemResetCard* card = settings->resetCard();
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Return);

    bool picked = false;
    bool confirmed = false;
    // Each pass looks the dialogs up afresh, because the second follows the answer to the first.
    // The two flags keep each button to one click, and success needs both clicks as well as the
    // end of the announcement.
    ASSERT_TRUE(spinUntil([&] {
        if (!picked) {
            if (QDialog* choice = shownDialog(QStringLiteral("resetChoiceDialog"))) {
                if (auto* all = choice->findChild<QPushButton*>(QStringLiteral("resetAllOption"))) {
                    all->click();
                    picked = true;
                }
            }
        }
        if (picked && !confirmed) {
            if (QDialog* confirm = shownDialog(QStringLiteral("backupConfirmationDialog"))) {
                if (auto* ok = confirm->findChild<QPushButton*>(QStringLiteral("confirmationConfirm"))) {
                    ok->click();
                    confirmed = true;
                }
            }
        }
        return confirmed && !_dnsSd->announced;
    }));
}

}  // namespace
