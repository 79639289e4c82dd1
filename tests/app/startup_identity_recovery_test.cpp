// When start-up could not unlock the library's identity, the prompt really shows after the first
// frame, against the real core: a retry that fails again says so inside it, Escape does not
// dismiss it, a cancelled confirmation changes nothing and a confirmed one makes a new identity.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "state/app_globals.h"
#include "config/startup_subsystems.h"
#include "core_bridge/api/lifecycle_api.h"
#include "platform/preferences_store.h"
#include "navigation/route_table.h"
#include "navigation/router.h"
#include "state/theme_provider.h"
#include "root/app_lifecycle.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"
#include "support/screenshot.h"
#include "widgets/shell/identity_recovery_dialog.h"

namespace {

// An identity made for the first UUID does not unlock for the second; the tests use this to bring
// about the failure the prompt is for.
const QString kFirstUuid = QStringLiteral("0b6f4e8e-6a57-4d7e-9a43-3f0f2f7b1c01");
const QString kOtherUuid = QStringLiteral("7d1e2c3b-4a59-4e6f-8071-92a3b4c5d6e7");

// Finds a window by type and name among those on screen. Hidden ones are passed over, so a prompt
// that was created but not shown gives null, as does none at all.
template <typename T>
T* visibleTopLevel(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible() && found->objectName() == objectName) {
            return found;
        }
    }
    return nullptr;
}

class StartupIdentityRecovery : public test_support::RealCoreDatabaseTest {
protected:
    // The prompt as the first frame brings it up, for a UUID the stored identity does not unlock.
    IdentityRecoveryDialog* promptAfterFirstFrame(const QString& libraryUuid) {
        // The lifecycle is built on the router and the settings, so they come first here and go
        // last in TearDown.
        _router = std::make_unique<Router>(RouteTable());
        _settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        _lifecycle = std::make_unique<AppLifecycle>(*_router, *_settings, StartupSubsystems::standard());
        _router->view()->resize(640, 480);
        _router->view()->show();
        // Start-up leaves the UUID in this global. It has to be set before afterFirstFrame, which
        // shows the prompt for it and clears it, so that the prompt is not raised a second time.
        pendingIdentityRecoveryUuid = libraryUuid;
        _lifecycle->afterFirstFrame();
        EXPECT_FALSE(pendingIdentityRecoveryUuid);
        return visibleTopLevel<IdentityRecoveryDialog>(QStringLiteral("identityRecoveryDialog"));
    }

    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<IdentityRecoveryDialog*>(widget)) delete widget;
        }
        // Reverse order of construction: the lifecycle goes before the settings and router it was
        // given, and the base class finishes last.
        _lifecycle.reset();
        _settings.reset();
        _router.reset();
        RealCoreDatabaseTest::TearDown();
    }

    startup_test::IsolatedStores _stores;
    std::unique_ptr<Router> _router;
    std::unique_ptr<ThemeProvider> _settings;
    std::unique_ptr<AppLifecycle> _lifecycle;
};

TEST_F(StartupIdentityRecovery, ThePromptShowsAndRegeneratesAfterAConfirmation) {
    // Stores an identity for the first UUID. The throw for the other one confirms the starting
    // point: without it the retry below would succeed and the test would show nothing.
    test_support::waitFor(core_api::initIdentityFfi(kFirstUuid));
    EXPECT_THROW(test_support::waitFor(core_api::initIdentityFfi(kOtherUuid)), std::exception);

    // The dialog is deleted once it is finished with, and the guarded pointer turning null is how
    // the tests see that.
    QPointer<IdentityRecoveryDialog> dialog = promptAfterFirstFrame(kOtherUuid);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*dialog, QStringLiteral("identity_recovery_prompt"))));

    QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
    // The retry runs asynchronously, so the test waits for its message. The button must be enabled
    // again afterwards, or the user could not try once more.
    ASSERT_TRUE(test_support::spinUntil([&] { return !dialog->errorMessage().isEmpty(); }));
    EXPECT_EQ(dialog->errorMessage(), QStringLiteral("The identity still cannot be unlocked."));
    EXPECT_TRUE(dialog->retryButton()->isEnabled());

    // Escape and close() are two ways to dismiss a dialog, and the prompt has to withstand both.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog && dialog->isVisible());

    // Cancel comes first because both answers are given to the same dialog: after a confirmation,
    // regenerated() would already be true and the cancel case could not be checked.
    struct Answer {
        const char* button;
        bool regenerated;
    } answers[] = {{"confirmCancel", false}, {"confirmRegenerate", true}};
    for (const Answer& answer : answers) {
        QTest::mouseClick(dialog->regenerateButton(), Qt::LeftButton);
        QMessageBox* confirm = nullptr;
        ASSERT_TRUE(test_support::spinUntil([&] {
            // Looked up again on each try, since the box may not exist yet just after the click.
            confirm = dialog->findChild<QMessageBox*>(QStringLiteral("identityRecoveryConfirm"));
            return confirm && confirm->isVisible();
        }));
        auto* button = confirm->findChild<QPushButton*>(QLatin1String(answer.button));
        ASSERT_NE(button, nullptr) << answer.button;
        button->click();
        // Only the confirmed answer gets up to 10 seconds. For the cancelled one there is nothing
        // to wait for, and the short spin after it gives a wrong regeneration the chance to show.
        // The result is ignored here because the checks below judge it.
        test_support::spinUntil([&] { return dialog->regenerated(); }, std::chrono::seconds(answer.regenerated ? 10 : 0));
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(dialog->regenerated(), answer.regenerated) << answer.button;
        // The prompt stays open after a regeneration too, until its done button is pressed.
        EXPECT_TRUE(dialog->isVisible()) << answer.button;
    }
    // The new identity belongs to the UUID the prompt was shown for.
    EXPECT_NO_THROW(test_support::waitFor(core_api::initIdentityFfi(kOtherUuid)));

    auto* done = dialog->findChild<QPushButton*>(QStringLiteral("identityRecoveryDone"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_TRUE(test_support::spinUntil([&] { return !dialog; }));
}

TEST_F(StartupIdentityRecovery, ARetryThatUnlocksClosesThePrompt) {
    // This time the identity does fit the UUID of the prompt, so the retry succeeds without a new
    // identity and the prompt goes by itself.
    test_support::waitFor(core_api::initIdentityFfi(kFirstUuid));
    QPointer<IdentityRecoveryDialog> dialog = promptAfterFirstFrame(kFirstUuid);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
    EXPECT_TRUE(test_support::spinUntil([&] { return !dialog; }));
}

TEST_F(StartupIdentityRecovery, AfterARegenerationThePairedLibrariesAreListedToRepair) {
    // Builds a peer with just the three fields that the choice of repair targets is tested on.
    const auto peer = [](const char* name, std::optional<QString> display, bool exchanged) {
        Peer p;
        p.name = QString::fromUtf8(name);
        p.displayName = std::move(display);
        p.keyExchangeDone = exchanged;
        return p;
    };
    // Five peers give three targets. The first keeps its display name without the outer spaces,
    // "lib-b" has no finished key exchange and is left out, " Ben " has a blank display name and
    // falls back to its trimmed name, the fourth has no usable name at all, and "lib-c" is listed
    // under its name.
    const QList<Peer> peers = {peer("lib-a", QStringLiteral("  Anna's books "), true), peer("lib-b", std::nullopt, false),
                               peer(" Ben ", QStringLiteral("   "), true), peer("  ", QString(), true),
                               peer("lib-c", std::nullopt, true)};
    EXPECT_EQ(identityRepairTargets(peers),
              (QList<IdentityRepairTarget>{{QStringLiteral("Anna's books"), false}, {QStringLiteral("Ben"), false},
                                           {QStringLiteral("lib-c"), false}}));

    const struct {
        int peers;
        const char* title;
        bool failing;
    } cases[] = {{1, "1 library to pair again", false}, {3, "3 libraries to pair again", false}, {0, nullptr, true}};
    test_support::waitFor(core_api::initIdentityFfi(kFirstUuid));
    for (const auto& c : cases) {
        int networkOpened = 0;
        // The first two peers hold one target, since "lib-b" is left out, and all five hold three.
        // This is why the list length differs from the count in the title.
        const QList<Peer> listed = peers.mid(0, c.peers == 1 ? 2 : peers.size());
        // Shown directly and not through the lifecycle, so that the test can supply the peer list
        // and see whether the network screen is asked for.
        auto* dialog = IdentityRecoveryDialog::present(
            nullptr, kFirstUuid,
            [listed, failing = c.failing]() -> QCoro::Task<QList<Peer>> {
                // Thrown inside a coroutine, so it reaches the dialog when the task is awaited, as
                // a failed request would.
                if (failing) throw std::runtime_error("offline");
                co_return listed;
            },
            [&networkOpened] { ++networkOpened; });
        QPointer<IdentityRecoveryDialog> guard(dialog);
        QTest::mouseClick(dialog->regenerateButton(), Qt::LeftButton);
        QMessageBox* confirm = nullptr;
        ASSERT_TRUE(test_support::spinUntil([&] {
            confirm = dialog->findChild<QMessageBox*>(QStringLiteral("identityRecoveryConfirm"));
            return confirm && confirm->isVisible();
        }));
        confirm->findChild<QPushButton*>(QStringLiteral("confirmRegenerate"))->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return dialog->regenerated(); }, std::chrono::seconds(10)));
        // A null title marks the case whose list fails. The regeneration itself has succeeded by
        // then and must not be undone or hidden by that.
        if (!c.title) {
            // A peer list that cannot be read gives the plain success view.
            EXPECT_TRUE(dialog->repairTargets().isEmpty());
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("identityRecoveryDone")), Qt::LeftButton);
            EXPECT_TRUE(test_support::spinUntil([&] { return !guard; }));
            continue;
        }
        EXPECT_EQ(dialog->repairTargets().size(), c.peers);
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("identityRecoveryRepairTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(dialog->findChildren<QWidget*>(QStringLiteral("identityRecoveryTarget")).size(), c.peers);
        if (c.peers == 3) {
            test_support::spinFor(std::chrono::milliseconds(20));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*dialog, QStringLiteral("identity_recovery_repair_list"))));
        }
        // The two ways out of the repair view are shared between the cases: one target leaves by
        // the later button, which must not open the network, and three leave by the network
        // button, which opens it once.
        QTest::mouseClick(c.peers == 1 ? dialog->laterButton() : dialog->networkButton(), Qt::LeftButton);
        EXPECT_TRUE(test_support::spinUntil([&] { return !guard; }));
        EXPECT_EQ(networkOpened, c.peers == 1 ? 0 : 1);
    }
}

}  // namespace
