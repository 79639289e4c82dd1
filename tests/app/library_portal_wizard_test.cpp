// The portal wizard step by step, checking pasted result pages against a TLS server of the
// test's own (its certificate trusted for the test's run): a page naming the witness book, a
// page that does not, and an address where nobody answers. A saved portal then shows on the
// book page's links.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "fake_http_server.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/book_details/acquisition_link_sections.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "tls_page_server.h"
#include "widgets/book_views/library_portal_wizard.h"
#include "widgets/book_views/portal_chip.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using namespace std::chrono_literals;

// Hands back the key itself, so the expectations below compare stable translation keys and stay
// true when the wording in a language changes.
const TranslateFn pwKey = [](const QString& key) { return key; };

// Holds one set of settings in a temporary directory and one parent window. GoogleTest builds a
// new fixture object for each test, so a portal saved by one test is not there for the next. The
// TLS parts stay empty until a test calls startPages().
class LibraryPortalWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _settings = std::make_unique<ThemeProvider>(*_store);
        _settings->setPlatformLocale(ThemeProvider::LocaleTag("fr", "FR"));
        _settings->loadSettings();
        _window.resize(640, 820);
        _window.show();
    }
    // A test that stops at a failed assertion, or that never saves, leaves its wizard open.
    // Closing it here, while _settings still exists, keeps a wizard from outliving the provider it
    // was built on.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<LibraryPortalWizard*>(w)) w->close();
        }
        // Closing a WA_DeleteOnClose widget merely posts its deletion. Sending the posted
        // DeferredDelete events makes it happen now, before the fixture's members go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The theme belongs to the whole application, not to this fixture. The screenshot test
        // ends on "dark", which would carry over into later tests without this reset.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    }

    // A page server over TLS, trusted; skips the test where TLS cannot be had.
    bool startPages() {
        // The certificate comes first because both the trust and the server are built from it.
        // When none can be made the function returns false with _trust and _pages still null, so a
        // caller must not touch _pages after a false result.
        _certificate = TestCertificate::make(_dir);
        if (_certificate.isNull()) return false;
        // Kept in a member because the wizard connects later, from the test body, long after this
        // function has returned.
        _trust = std::make_unique<TrustedTestCertificate>(_certificate.cert);
        _pages = std::make_unique<TlsPageServer>(_certificate, [](const QString& path) {
            // This page carries the witness book's title and author. The two hex escapes are the
            // UTF-8 bytes of é; the second ends at the r that follows, which is no hex digit. A
            // letter from a to f there would be read as part of the escape.
            if (path.startsWith(QLatin1String("/search?isbn=9782070408504"))) {
                return FakeReply{200, "<html><h1>Le Petit Prince</h1><p>Antoine de Saint-Exup\xc3\xa9ry</p></html>"};
            }
            // Answers with status 200 but without the book, so the unconfirmed verdict expected
            // for it has to come from the page's text and not from the status.
            if (path.startsWith(QLatin1String("/livre/le-petit-prince"))) return FakeReply{200, "<html>Aucun r\xc3\xa9sultat</html>"};
            return FakeReply{404, "not here"};
        });
        return true;
    }

    // With an empty probe the wizard runs its own check over the network, as the request count in
    // the TLS test shows; a test that passes a probe needs no server. The wizard is a child of
    // _window, so the returned pointer is not the caller's to delete.
    LibraryPortalWizard* wizard(PortalWizardKind kind = PortalWizardKind::library, LibraryPortalWizard::Probe probe = {}) {
        LibraryPortalWizard::Options options;
        options.kind = kind;
        options.translate = pwKey;
        options.probe = std::move(probe);
        auto* w = new LibraryPortalWizard(*_settings, std::move(options), &_window);
        // Lets a successful save destroy the wizard, which the tests notice through a QPointer
        // turning null. The raw pointer must not be used after that.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->show();
        return w;
    }
    // Name, then the witness step, then the paste step.
    static void toPasteStep(LibraryPortalWizard* w, const QString& name) {
        // click() does nothing on a disabled button, and the next button stays disabled for a
        // blank name. A blank name would therefore leave the wizard on step 0 and fail the check
        // below.
        QTest::keyClicks(w->nameField(), name);
        w->nextButton()->click();
        w->nextButton()->click();
        // A fatal assertion needs a function returning void and leaves just this helper; the
        // calling test goes on.
        ASSERT_EQ(w->step(), 2);
    }
    static void verify(LibraryPortalWizard* w, const QString& address) {
        w->addressField()->setText(address);
        w->verifyButton()->click();
        // The wait also ends at once when the address was refused and no check is running, so the
        // helper serves both refused and accepted addresses. The 30 seconds are an upper limit,
        // not a delay.
        ASSERT_TRUE(test_support::spinUntil([&] { return !w->verifying(); }, 30s));
    }

    // Members are destroyed in reverse order: the server goes before the trust and the
    // certificate, the window with its remaining children before the settings, and the directory
    // last, after the store whose file lies in it. Keep that order when adding members.
    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _settings;
    QWidget _window;
    TestCertificate _certificate;
    std::unique_ptr<TrustedTestCertificate> _trust;
    std::unique_ptr<TlsPageServer> _pages;
};

TEST_F(LibraryPortalWizardTest, StepsKeepTheirFields) {
    // This probe confirms whatever it is asked, without a network, so a missing verdict further
    // down can only come from the wizard's own handling of the address.
    LibraryPortalWizard* w = wizard(PortalWizardKind::library, [](QString) -> QCoro::Task<bool> { co_return true; });
    EXPECT_EQ(w->titleLabel()->text(), QStringLiteral("settings_libraries_add"));
    EXPECT_EQ(w->stepText()->text(), QStringLiteral("library_wizard_intro"));
    EXPECT_EQ(w->leftButton()->text(), QStringLiteral("cancel"));
    EXPECT_FALSE(w->nextButton()->isEnabled());
    // Three spaces do not count as a name. They are cleared afterwards, since the next keys would
    // otherwise be typed behind them.
    QTest::keyClicks(w->nameField(), QStringLiteral("   "));
    EXPECT_FALSE(w->nextButton()->isEnabled());
    w->nameField()->clear();
    QTest::keyClicks(w->nameField(), QStringLiteral("mediatheque. du centre"));
    // Capitals are put at the start and after a full stop while typing: "mediatheque. du centre"
    // gains its M and D, and the c of "centre" stays small.
    EXPECT_EQ(w->nameField()->text(), QStringLiteral("Mediatheque. Du centre"));
    ASSERT_TRUE(w->nextButton()->isEnabled());
    w->nextButton()->click();
    EXPECT_EQ(w->step(), 1);
    EXPECT_EQ(w->stepText()->text(), QStringLiteral("library_wizard_search_step"));
    EXPECT_EQ(w->leftButton()->text(), QStringLiteral("back"));
    w->copyIsbnButton()->click();
    // The copied number is the one the paste step later looks for in the address, which is how the
    // wizard knows the part to replace.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("9782070408504"));
    SnackBar* copied = SnackBarMessenger::of(w)->current();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->message(), QStringLiteral("library_wizard_isbn_copied"));
    EXPECT_EQ(copied->duration(), 2s);
    w->nextButton()->click();
    EXPECT_EQ(w->step(), 2);
    // isHidden() is true for a widget hidden explicitly, whatever the state of its parents, so it
    // does not depend on the window being on screen.
    EXPECT_TRUE(w->nextButton()->isHidden());
    EXPECT_FALSE(w->verifyButton()->isEnabled());
    EXPECT_FALSE(w->saveButton()->isEnabled());

    // Addresses the wizard refuses before fetching anything.
    const struct {
        // The second address is https and holds the witness ISBN, yet its inner spaces earn it the
        // same message as the plain http one. The third is well formed but names nothing of the
        // witness book, hence the other message.
        QString address;
        const char* error;
    } refused[] = {
        {QStringLiteral("http://bib.example/search?isbn=9782070408504"), "library_wizard_error_https"},
        {QStringLiteral("https://bib.example/search?q=le petit prince&isbn=9782070408504 x"), "library_wizard_error_https"},
        {QStringLiteral("https://bib.example/search?q=dune"), "library_wizard_error_witness"},
    };
    for (const auto& c : refused) {
        verify(w, c.address);
        // No template may remain from a refused address, because the template is what a save would
        // store.
        EXPECT_FALSE(w->urlTemplate());
        EXPECT_FALSE(w->errorLine()->isHidden());
        EXPECT_EQ(w->errorLine()->text(), QLatin1String(c.error)) << c.address.toStdString();
        EXPECT_FALSE(w->saveButton()->isEnabled());
        // An edit clears the error line.
        w->addressField()->setText(c.address + QStringLiteral("x"));
        EXPECT_TRUE(w->errorLine()->isHidden());
    }
    verify(w, QStringLiteral("  https://bib.example/search?isbn=9782070408504&lang=fr  "));
    // The spaces around the address are dropped and the ISBN becomes the placeholder, while the
    // rest stays: "isbn=9782070408504&lang=fr" turns into "isbn={ean13}&lang=fr". The field itself
    // keeps the text as pasted, spaces included, as the check after going back shows.
    EXPECT_EQ(w->urlTemplate(), QStringLiteral("https://bib.example/search?isbn={ean13}&lang=fr"));
    ASSERT_EQ(w->verdict(), LibraryPortalWizard::Verdict::ok);
    // Back and forth: the same name, address, template and verdict.
    w->leftButton()->click();
    w->leftButton()->click();
    EXPECT_EQ(w->step(), 0);
    w->nextButton()->click();
    w->nextButton()->click();
    EXPECT_EQ(w->addressField()->text(), QStringLiteral("  https://bib.example/search?isbn=9782070408504&lang=fr  "));
    EXPECT_EQ(w->verdict(), LibraryPortalWizard::Verdict::ok);
    EXPECT_TRUE(w->saveButton()->isEnabled());
    // An edit after the verdict takes it away, and the save with it.
    QTest::keyClick(w->addressField(), Qt::Key_End);
    // The new text is not verified again, so the verdict can only have gone because of the edit. A
    // save is thereby tied to the address that was checked.
    QTest::keyClicks(w->addressField(), QStringLiteral("&x=1"));
    EXPECT_FALSE(w->verdict());
    EXPECT_FALSE(w->verdictLine()->isVisible());
    EXPECT_FALSE(w->saveButton()->isEnabled());
    // A verdict by itself stores nothing; the save button was not pressed in this test.
    EXPECT_TRUE(_settings->myLibraryPortals().isEmpty());
}

// A good, a bad and an unreachable portal over TLS: each can be saved; only the good one is
// confirmed.
TEST_F(LibraryPortalWizardTest, ChecksResultPagesOverTls) {
    // GTEST_SKIP returns from the function it stands in, which is why startPages() reports a bool
    // and the skip is written in the test body.
    if (!startPages()) GTEST_SKIP() << "needs TLS support and the openssl tool";
    const quint16 nobody = unusedPort();
    const struct {
        // The expected templates show three ways of spotting the witness: the ISBN becomes
        // {ean13}, the hyphenated "le-petit-prince" becomes {title}, and so does "Petit+Prince",
        // without its article and joined by a plus.
        const char* name;
        QString address;
        QString urlTemplate;
        LibraryPortalWizard::Verdict verdict;
        const char* line;
    } cases[] = {
        {"Good", _pages->url(QStringLiteral("/search?isbn=9782070408504")), _pages->url(QStringLiteral("/search?isbn={ean13}")),
         LibraryPortalWizard::Verdict::ok, "library_wizard_verdict_ok"},
        {"Bad", _pages->url(QStringLiteral("/livre/le-petit-prince")), _pages->url(QStringLiteral("/livre/{title}")),
         LibraryPortalWizard::Verdict::unconfirmed, "library_wizard_verdict_partial"},
        {"Gone", QStringLiteral("https://127.0.0.1:%1/s?q=Petit+Prince").arg(nobody),
         QStringLiteral("https://127.0.0.1:%1/s?q={title}").arg(nobody), LibraryPortalWizard::Verdict::unconfirmed,
         "library_wizard_verdict_partial"},
    };
    QList<LocalLibraryPortal> expected;
    for (const auto& c : cases) {
        LibraryPortalWizard* w = wizard();
        // Taken before the save, since the wizard deletes itself and the raw pointer could not
        // tell.
        QPointer<LibraryPortalWizard> alive(w);
        toPasteStep(w, QLatin1String(c.name));
        w->addressField()->setText(c.address);
        w->verifyButton()->click();
        // verify() would wait past this moment, so the steps are written out here. While the check
        // runs, neither a second check nor a save can be started.
        EXPECT_TRUE(w->verifying());
        EXPECT_FALSE(w->verifyButton()->isEnabled());
        EXPECT_FALSE(w->saveButton()->isEnabled());
        ASSERT_TRUE(test_support::spinUntil([&] { return !w->verifying(); }, 30s));
        ASSERT_EQ(w->verdict(), c.verdict) << c.name;
        EXPECT_EQ(w->urlTemplate(), c.urlTemplate) << c.name;
        EXPECT_EQ(w->verdictLine()->text(), QLatin1String(c.line));
        // An unconfirmed verdict still allows the save: the check advises, it does not forbid.
        ASSERT_TRUE(w->saveButton()->isEnabled());
        w->saveButton()->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return !alive; }, 10s));
        expected.append({QLatin1String(c.name), c.urlTemplate});
    }
    const QList<LocalLibraryPortal> stored = _settings->myLibraryPortals();
    EXPECT_EQ(stored, expected);
    // Good and Bad cost one request apiece; Gone goes to another port and does not reach this
    // server. The count is taken before the next wizard runs, whose check would add to it.
    EXPECT_EQ(_pages->requestCount(), 2);

    // The same template again is not stored twice; the wizard closes all the same.
    LibraryPortalWizard* again = wizard();
    QPointer<LibraryPortalWizard> alive(again);
    toPasteStep(again, QStringLiteral("Good again"));
    verify(again, cases[0].address);
    again->saveButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !alive; }, 10s));
    // The name differs this time and the list still holds three entries, so a duplicate is
    // recognised by its template.
    EXPECT_EQ(_settings->myLibraryPortals().size(), 3);
}

// From the book page: with no portal yet its links offer "add"; the portal made there then
// links the book.
TEST_F(LibraryPortalWizardTest, TheBookPageOffersAddAndShowsThePortal) {
    if (!startPages()) GTEST_SKIP() << "needs TLS support and the openssl tool";
    _settings->setShowLibraryLinks(true);
    // This ISBN differs from the witness's on purpose: a link that kept the witness number would
    // be told apart at the end.
    auto* links = new AcquisitionLinkSections(Book({.title = QStringLiteral("Vol de nuit"), .isbn = QStringLiteral("9782070360116")}),
                                              *_settings, pwKey, &_window);
    auto* layout = new QVBoxLayout(&_window);
    layout->addWidget(links);
    ASSERT_TRUE(links->showsLibrarySection());
    ASSERT_TRUE(links->addPortalButton());
    links->addPortalButton()->click();
    LibraryPortalWizard* w = nullptr;
    // The button does not return the wizard it opens, so it is looked up among the top-level
    // windows. The visibility test passes over a closed one still waiting for deletion.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<LibraryPortalWizard*>(top); found && found->isVisible()) w = found;
    }
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind(), PortalWizardKind::library);
    QPointer<LibraryPortalWizard> alive(w);
    toPasteStep(w, QStringLiteral("Bibliotheque municipale"));
    verify(w, _pages->url(QStringLiteral("/search?isbn=9782070408504")));
    EXPECT_EQ(w->verdict(), LibraryPortalWizard::Verdict::ok);
    w->saveButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !alive; }, 10s));
    // Runs the deletions still pending, so that widgets already replaced do not linger into the
    // checks below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(links->libraryChips().size(), 1);
    // The stored "isbn={ean13}" is filled with the shown book's number and gives
    // "isbn=9782070360116".
    EXPECT_EQ(links->libraryChips()[0]->uri(), QUrl(_pages->url(QStringLiteral("/search?isbn=9782070360116"))));
    EXPECT_FALSE(links->addPortalButton());
}

TEST_F(LibraryPortalWizardTest, ABookshopIsSavedAmongTheBookshops) {
    // The probe finds nothing, which gives the unconfirmed verdict; the bookshop can be saved all
    // the same.
    LibraryPortalWizard* w = wizard(PortalWizardKind::bookshop, [](QString) -> QCoro::Task<bool> { co_return false; });
    QPointer<LibraryPortalWizard> alive(w);
    EXPECT_EQ(w->titleLabel()->text(), QStringLiteral("settings_bookshops_add_custom"));
    EXPECT_EQ(w->stepText()->text(), QStringLiteral("bookshop_wizard_intro"));
    QTest::keyClicks(w->nameField(), QStringLiteral("Le coin des livres"));
    w->nextButton()->click();
    EXPECT_EQ(w->stepText()->text(), QStringLiteral("bookshop_wizard_search_step"));
    w->nextButton()->click();
    // A title with encoded spaces is accepted and replaced as a whole, so "q=Le%20Petit%20Prince"
    // becomes "q={title}".
    verify(w, QStringLiteral("https://coin.example/recherche?q=Le%20Petit%20Prince"));
    EXPECT_EQ(w->verdict(), LibraryPortalWizard::Verdict::unconfirmed);
    w->saveButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !alive; }, 10s));
    EXPECT_EQ(_settings->myCustomBookshops(),
              (QList<LocalLibraryPortal>{{QStringLiteral("Le coin des livres"), QStringLiteral("https://coin.example/recherche?q={title}")}}));
    // Both kinds share one entry type but are kept in separate lists, so a shop must not turn up
    // among the libraries.
    EXPECT_TRUE(_settings->myLibraryPortals().isEmpty());
}

TEST_F(LibraryPortalWizardTest, Screenshots) {
    // The pictures need real wording, so this test uses the loaded English texts in place of the
    // bare keys.
    TranslationService::loadTranslations();
    const TranslateFn translate = TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    for (const char* theme : {"default", "dark"}) {
        // Applied before the wizard is built, and before ThemeData::current() is read for the
        // background two lines down.
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor(0x2196F3)));
        _window.setObjectName(QStringLiteral("wizardWindow"));
        // The selector names the object, so the background applies to this window and does not
        // cascade into the wizard's own controls.
        _window.setStyleSheet(QStringLiteral("QWidget#wizardWindow { background: %1; }").arg(ThemeData::current().scaffoldBackground.name()));
        LibraryPortalWizard::Options options;
        options.translate = translate;
        options.probe = [](QString) -> QCoro::Task<bool> { co_return false; };
        auto* w = new LibraryPortalWizard(*_settings, std::move(options), &_window);
        w->show();
        QTest::keyClicks(w->nameField(), QStringLiteral("City library"));
        // Lets pending layout and paint events run, so the picture shows the finished step.
        QApplication::processEvents();
        test_support::saveScreenshot(*w, QStringLiteral("portal_wizard_name_%1").arg(QLatin1String(theme)));
        w->nextButton()->click();
        QApplication::processEvents();
        test_support::saveScreenshot(*w, QStringLiteral("portal_wizard_search_%1").arg(QLatin1String(theme)));
        w->nextButton()->click();
        verify(w, QStringLiteral("https://city.example/search?q=petit-prince"));
        QApplication::processEvents();
        test_support::saveScreenshot(*w, QStringLiteral("portal_wizard_verdict_%1").arg(QLatin1String(theme)));
        // An http address is refused without a fetch, so the error line can be pictured without
        // waiting for a check.
        w->addressField()->setText(QStringLiteral("http://city.example/search?q=petit-prince"));
        w->verifyButton()->click();
        QApplication::processEvents();
        test_support::saveScreenshot(*w, QStringLiteral("portal_wizard_error_%1").arg(QLatin1String(theme)));
        // This wizard was built without WA_DeleteOnClose, so it is deleted by hand before the next
        // theme's one is opened.
        delete w;
    }
}

}  // namespace
