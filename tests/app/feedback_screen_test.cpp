// The feedback form: the report it builds, the checks before each action, and the sending to a
// real shelvio-hub on 127.0.0.1 (a scripted server only for the replies the hub never gives).

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "fake_http_server.h"
#include "screens/dev_screens/animations_test_screen.h"
#include "screens/dev_screens/web_view_screen.h"
#include "screens/feedback/feedback_report.h"
#include "screens/feedback/feedback_screen.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "utils/app_version.h"
#include "screens/login/login_screen.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/messages/celebration_overlays.h"
#include "recording_url_opener.h"
#include "hub_process.h"

namespace {

// The title and the description carry outer spaces, while the texts expected in the tests below
// have none, so those comparisons also prove that the report trims its fields.
FeedbackForm form(bool bug, const char* details) {
    FeedbackForm f;
    f.isBug = bug;
    f.title = "  Crash on start  ";
    f.description = " The app closes. ";
    f.details = details;
    f.appVersion = "1.4.2";
    f.language = "fr";
    return f;
}

TEST(FeedbackReport, TheBodyKeepsItsKeyOrderAndAddsTheDetailsBlock) {
    // Compared as raw text, because QJsonObject sorts its keys and a parsed comparison would lose
    // their order. The details are two spaces here, which count as empty and so add no block to
    // the description.
    EXPECT_EQ(feedback_report::requestBody(form(true, "  ")),
              R"({"type":"bug","title":"Crash on start","description":"The app closes.",)"
              R"("context":{"app_version":"1.4.2","os":"Linux","language":"fr"}})");
    // Once parsed, " 1. open " must have become "1. open", set under its heading and parted from
    // the description by one blank line. A feature uses the same place with another heading.
    const QJsonObject bug = QJsonDocument::fromJson(feedback_report::requestBody(form(true, " 1. open "))).object();
    EXPECT_EQ(bug["description"].toString(), "The app closes.\n\nSteps to reproduce:\n1. open");
    const QJsonObject feature = QJsonDocument::fromJson(feedback_report::requestBody(form(false, "x"))).object();
    EXPECT_EQ(feature["type"].toString(), "feature");
    EXPECT_TRUE(feature["description"].toString().endsWith("\n\nProposed solution:\nx"));
}

TEST(FeedbackReport, MarkdownForBugsAndFeatures) {
    // The exact text matters: a bug ends with the environment list, and the feature cases below
    // must end without one. Empty details drop their whole section, heading included.
    EXPECT_EQ(feedback_report::markdown(form(true, "1. open")),
              "**Describe the bug**\nThe app closes.\n\n**To Reproduce**\n1. open\n\n**Environment**\n"
              "- App Version: 1.4.2\n- OS: Linux\n- Language: fr\n");
    EXPECT_EQ(feedback_report::markdown(form(true, "")),
              "**Describe the bug**\nThe app closes.\n\n**Environment**\n- App Version: 1.4.2\n- OS: Linux\n- Language: fr\n");
    EXPECT_EQ(feedback_report::markdown(form(false, "x")),
              "**Is your feature request related to a problem? Please describe.**\nThe app closes.\n\n"
              "**Describe the solution you'd like**\nx\n");
    EXPECT_EQ(feedback_report::markdown(form(false, "")),
              "**Is your feature request related to a problem? Please describe.**\nThe app closes.\n\n");
    // The markdown leaves the title out, so the shared text has to put it in front, trimmed, with
    // a blank line after it.
    const QString shared = feedback_report::shareText(form(false, ""));
    EXPECT_TRUE(shared.startsWith("Crash on start\n\n**Is your"));
    EXPECT_TRUE(shared.endsWith("\n\nReported via Shelvio App"));
    EXPECT_EQ(feedback_report::shareSubject(form(true, "")), "Shelvio Feedback: Crash on start");
}

using RealHub = test_support::HubProcess;

// Each test gets a fresh fixture, so the counted pops and the copied and opened lists start empty.
// The URL opener is different: it is one pointer for the whole process, set before each test and
// cleared after it.
class FeedbackScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        UrlOpener::setCurrent(&_recorder);
    }
    void TearDown() override {
        // The recorder is a member and dies with the fixture, so the global pointer has to let go
        // of it first.
        UrlOpener::setCurrent(nullptr);
        shell_fakes::restoreAppearance();
    }

    // Builds a shown screen on its own callbacks and returns it once the version has been read.
    // The version arrives through the event loop, and a report built before that would carry
    // "Unknown". The default address serves tests that send nothing.
    std::unique_ptr<FeedbackScreen> screen(QString hubUrl = QStringLiteral("http://127.0.0.1:9")) {
        FeedbackScreen::Dependencies deps;
        deps.settings = settings.provider.get();
        deps.translate = [](const QString& key) { return TranslationService::translateByLocale("en", key); };
        deps.navigator = &navigator;
        // Captured by value, since the screen keeps calling this after the function and its
        // argument are gone.
        deps.hubUrl = [hubUrl] { return hubUrl; };
        // The build number after the plus is there to be dropped: the tests expect "2.1.0" from
        // "2.1.0+17".
        deps.appVersion = [] { return std::optional<QString>("2.1.0+17"); };
        deps.copyText = [this](const QString& text) { copied.append(text); };
        auto s = std::make_unique<FeedbackScreen>(std::move(deps));
        s->resize(480, 900);
        s->show();
        test_support::spinUntil([&] { return s->appVersion() != "Unknown"; });
        return s;
    }

    // Leaving out the details clears that field, so a second fill on the same screen keeps nothing
    // of the first.
    static void fill(FeedbackScreen& s, const QString& title, const QString& description, const QString& details = {}) {
        s.titleField()->setText(title);
        s.descriptionField()->setPlainText(description);
        s.detailsField()->setPlainText(details);
    }

    // Gives an empty string when there is no messenger or no message, so a missing snack bar shows
    // up as a failed comparison and not as a crash.
    QString snack(QWidget* w) {
        SnackBarMessenger* m = SnackBarMessenger::of(w);
        return m && m->current() ? m->current()->message() : QString();
    }

    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    QStringList copied;
    QList<QUrl> opened;
    // Holds the address of the list above it and so must stay declared after it: members are
    // destroyed in reverse order, and the recorder goes before its list.
    RecordingUrlOpener _recorder{&opened};
};

TEST_F(FeedbackScreenTest, ARealHubStoresTheReportAndAnswersItsKey) {
    RealHub hub;
    ASSERT_TRUE(hub.started());
    navigator.poppable = true;
    auto s = screen(hub.url());
    EXPECT_EQ(s->appVersion(), "2.1.0");
    EXPECT_TRUE(s->environmentBox()->text().contains("• App: v2.1.0"));
    fill(*s, "Crash", "It closes", "1. open");
    // click() runs its handler before it returns, so the sending state can be checked on the next
    // line, before the event loop has had a chance to bring the reply.
    s->submitButton()->click();
    EXPECT_TRUE(s->isSubmitting());
    EXPECT_FALSE(s->submitButton()->isEnabled());
    // A second tap while it is sent does nothing.
    s->submitButton()->click();
    // The button starts the send without handing back a task, so the test waits for the visible
    // end of it, the pop.
    ASSERT_TRUE(test_support::spinUntil([&] { return navigator.pops == 1; }));
    EXPECT_EQ(snack(s.get()), "Thank you! Your report was sent (FB-1)");
    EXPECT_FALSE(s->isSubmitting());

    auto second = screen(hub.url());
    fill(*second, "Idea", "More colours");
    second->setBug(false);
    // Called directly, the submit returns its task, and waiting for that replaces the wait for a
    // pop.
    test_support::waitFor(second->submitFeedback());
    // The key also settles the double tap above: a second report sent by it would have used up
    // FB-2, and this one would be FB-3.
    EXPECT_EQ(snack(second.get()), "Thank you! Your report was sent (FB-2)");
    // The navigator belongs to the fixture and both screens share it, so the count goes from 1 to
    // 2.
    EXPECT_EQ(navigator.pops, 2);
}

TEST_F(FeedbackScreenTest, FailuresKeepTheFormAndSayWhy) {
    // The message is only the expected start of the snack bar text, because the words after it may
    // come from a parser.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* message;
    };
    // The first reply shows that a 201 is not enough: the body must be readable too. In the others
    // the hub's own "error" text is passed on when there is one, and "Unknown error" stands in
    // when the object lacks it.
    const Case cases[] = {
        {"not json", {201, "<html>ok</html>", "text/html"}, "Could not send the report: "},
        {"refused with a reason", {400, R"({"error":"invalid field \"title\""})"},
         "Could not send the report: invalid field \"title\""},
        {"refused without one", {500, "{}"}, "Could not send the report: Unknown error"},
    };
    for (const Case& c : cases) {
        // Declared before the screen, so at the end of each round the screen is destroyed first
        // and its server outlives it.
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        auto s = screen(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        fill(*s, "Crash", "It closes");
        test_support::waitFor(s->submitFeedback());
        ASSERT_EQ(server.requests().size(), 1) << c.name;
        EXPECT_EQ(server.requests()[0].method, "POST");
        EXPECT_EQ(server.requests()[0].target, "/api/feedback");
        EXPECT_EQ(server.requests()[0].headers.value("content-type"), "application/json");
        EXPECT_TRUE(snack(s.get()).startsWith(c.message)) << c.name << ": " << snack(s.get()).toStdString();
        EXPECT_GT(snack(s.get()).size(), QString(c.message).size() - 1) << c.name;
        // A failed send must not close the form: the screen stays, the button works again and the
        // typed title is still there, so the user can retry.
        EXPECT_EQ(navigator.pops, 0) << c.name;
        EXPECT_FALSE(s->isSubmitting());
        EXPECT_TRUE(s->submitButton()->isEnabled());
        EXPECT_EQ(s->titleField()->text(), "Crash");
    }
    // An unreachable hub is told in words, with its address, not with the client's error.
    const quint16 closed = unusedPort();
    auto s = screen(QStringLiteral("http://127.0.0.1:%1").arg(closed));
    fill(*s, "Crash", "It closes");
    test_support::waitFor(s->submitFeedback());
    // The message names host and port without the scheme, which is why the port is kept in a
    // variable: the address and the expected text both need it.
    EXPECT_EQ(snack(s.get()), QStringLiteral("Could not send the report: The server at 127.0.0.1:%1 could not be reached. "
                                             "Check that it is running and that its address is right.")
                                  .arg(closed));
    EXPECT_EQ(navigator.pops, 0);
}

// The failure is worded after the screen was left, from nothing of the screen.
TEST_F(FeedbackScreenTest, ASendThatFailsAfterTheScreenClosedSaysNothing) {
    auto s = screen(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    fill(*s, "Crash", "It closes");
    // The task is kept, not awaited: it has begun the request and is suspended when the screen is
    // destroyed on the next line. From then on it may use nothing that belongs to the screen.
    QCoro::Task<> sending = s->submitFeedback();
    s.reset();
    // Runs the pending request to its failure. An exception that left the task would surface here.
    EXPECT_NO_THROW(test_support::waitFor(std::move(sending)));
    // The navigator outlives the screen, so a late pop would be counted; in the application it
    // would close whatever page is on top by then.
    EXPECT_EQ(navigator.pops, 0);
}

TEST_F(FeedbackScreenTest, BlankFieldsStopEveryAction) {
    // The server would accept a report, so an empty request list means that the check stopped the
    // send, not that the send failed.
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{201, R"({"issueKey":"X"})"}; });
    auto s = screen(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    fill(*s, "   ", "It closes");
    // Submit, copy and share all go through the same check, and each has its own trace to stay
    // empty: requests, copied texts and opened addresses.
    test_support::waitFor(s->submitFeedback());
    s->copyToClipboard();
    s->share();
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_FALSE(s->titleError()->isHidden());
    EXPECT_EQ(s->titleError()->text(), "Please enter a title");
    EXPECT_TRUE(s->descriptionError()->isHidden());
    // Now the title is good and the description blank. The new check has to hide the old title
    // error as well as show the other one; a line break counts as blank too.
    fill(*s, "Crash", "\n ");
    s->copyToClipboard();
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_TRUE(s->titleError()->isHidden());
    EXPECT_FALSE(s->descriptionError()->isHidden());
}

TEST_F(FeedbackScreenTest, CopyAndShareTheMarkdown) {
    auto s = screen();
    fill(*s, " Crash ", "It closes", "1. open");
    s->copyButton()->click();
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied[0].startsWith("**Describe the bug**\nIt closes\n"));
    // The title is in the shared text and its subject, but never in the copied markdown.
    EXPECT_FALSE(copied[0].contains("Crash"));
    EXPECT_TRUE(copied[0].contains("- App Version: 2.1.0\n"));
    EXPECT_EQ(snack(s.get()), "Report copied to the clipboard");
    s->shareButton()->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    // The subject and the body are percent-encoded inside the mailto address, so they are decoded
    // in full before the comparison; the body has line breaks.
    const QUrlQuery query(opened[0]);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Shelvio Feedback: Crash");
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).startsWith("Crash\n\n**Describe the bug**"));
}

TEST_F(FeedbackScreenTest, TheTypeChangesOnlyTheDetailsLabel) {
    auto s = screen();
    // One field holds the details of both types, so switching there and back must change its label
    // and leave its text alone.
    fill(*s, "t", "d", "kept text");
    EXPECT_EQ(s->detailsLabel()->text(), "Steps to reproduce (optional)");
    s->featureSegment()->click();
    EXPECT_FALSE(s->isBug());
    EXPECT_EQ(s->detailsLabel()->text(), "Proposed solution (optional)");
    s->bugSegment()->click();
    EXPECT_TRUE(s->isBug());
    EXPECT_EQ(s->detailsField()->toPlainText(), "kept text");
}

// The report and the login screen name the same version: the build's, with the build number
// only on the login screen.
TEST_F(FeedbackScreenTest, TheReportNamesTheVersionTheLoginScreenShows) {
    // The application version is global to the process, so it is put back at the end for whatever
    // runs next.
    const QString previous = QCoreApplication::applicationVersion();
    // The screen must name the build's version whether the platform's version is empty or already
    // set to the build's name.
    for (const QString& platform : {QString(), app_version::name()}) {
        QCoreApplication::setApplicationVersion(platform);
        // No appVersion callback is given here, so the screen has to find the version by itself,
        // which is what this test is about.
        FeedbackScreen::Dependencies deps;
        deps.translate = [](const QString& key) { return TranslationService::translateByLocale("en", key); };
        FeedbackScreen s(std::move(deps));
        ASSERT_TRUE(test_support::spinUntil([&] { return s.appVersion() != "Unknown"; })) << platform.toStdString();
        EXPECT_EQ(QStringLiteral("v") + app_version::name(), LoginScreen::versionLabel());
        // section('+', 0, 0) keeps what stands before the first plus, as "2.1.0" from "2.1.0+17",
        // and the whole text when there is no plus.
        EXPECT_EQ(s.appVersion(), app_version::name().section('+', 0, 0)) << platform.toStdString();
        EXPECT_TRUE(LoginScreen::versionLabel().startsWith(QStringLiteral("v") + s.appVersion()));
        EXPECT_NE(s.appVersion(), "0.1.0");
    }
    QCoreApplication::setApplicationVersion(previous);
}

TEST_F(FeedbackScreenTest, AnUnknownVersionIsLoggedAndShownAsUnknown) {
    // Starts before the screen is built, so a message logged during construction is caught as
    // well.
    test_support::LogCapture log;
    FeedbackScreen::Dependencies deps;
    deps.translate = [](const QString& key) { return key; };
    deps.appVersion = []() -> std::optional<QString> { throw std::runtime_error("no package"); };
    FeedbackScreen s(std::move(deps));
    // Waits for the log line and not for the version, which is "Unknown" from the start and would
    // give nothing to wait for.
    test_support::spinUntil([&] { return log.has("Error getting package info: no package"); });
    EXPECT_TRUE(log.has("Error getting package info: no package"));
    EXPECT_EQ(s.appVersion(), "Unknown");
    // The form takes over the placeholder, so a failed version read does not prevent a report from
    // being built.
    EXPECT_TRUE(s.form().appVersion == "Unknown");
}

TEST_F(FeedbackScreenTest, Screenshots) {
    for (const char* theme : {"default", "dark"}) {
        settings->setThemeStyle(theme);
        // The theme is applied to the whole application before the screen exists, so the screen is
        // built in its colours. The fixture's TearDown restores the appearance afterwards.
        applyThemeData(*qApp, buildThemeData(theme, settings->bannerColor()));
        auto s = screen();
        s->resize(420, 1000);
        // Gives the event loop a moment to lay out the resized screen before it is captured.
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*s, QStringLiteral("feedback_%1").arg(theme))));
    }
}

TEST(DeveloperPages, TheWebViewOpensOnlyWebPagesInTheBrowser) {
    QList<QUrl> opened;
    RecordingUrlOpener recorder(&opened);
    // This test has no fixture, so it sets the global opener itself and must clear it at the end,
    // before the local recorder goes.
    UrlOpener::setCurrent(&recorder);
    WebViewScreen page("https://example.test/book/1", "Book Details", {});
    page.resize(500, 600);
    page.show();
    page.openInBrowserButton()->click();
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.test/book/1")}));
    EXPECT_TRUE(page.isLoading());
    test_support::saveScreenshot(page, "web_view_screen");
    // An address that is not a web page leaves the button disabled, so it cannot be handed to the
    // browser.
    WebViewScreen local("file:///etc/passwd", "x", {});
    EXPECT_FALSE(local.openInBrowserButton()->isEnabled());
    UrlOpener::setCurrent(nullptr);
}

TEST(DeveloperPages, LevelLabelsFollowTheTierNames) {
    const TranslateFn english = [](const QString& key) { return TranslationService::translateByLocale("en", key); };
    TranslationService::loadTranslations();
    const QStringList names = celebrations::trackTierNames(english);
    // Level 8 below lies beyond these six names, and its label is a tier name with a counter, "2".
    // Level 0 still gets a name, the novice one.
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(celebrations::trackLevelLabel(2, names), english("level_apprenti"));
    EXPECT_EQ(celebrations::trackLevelLabel(3, names), english("level_bronze"));
    EXPECT_EQ(celebrations::trackLevelLabel(0, names), english("level_novice"));
    EXPECT_EQ(celebrations::trackLevelLabel(8, names), english("level_platine") + " 2");
    EXPECT_EQ(celebrations::getBadgeInfo(2).color, QColor(0xFF9800));
    // A badge carries the key of its name, not the translated text, so the caller has to translate
    // it.
    EXPECT_EQ(celebrations::getBadgeInfo(7).nameKey, "level_erudit");
}

TEST(DeveloperPages, EachCardPlaysItsCelebration) {
    TranslationService::loadTranslations();
    QWidget window;
    window.resize(600, 900);
    // The window is the page's parent and deletes it, so the plain new needs no matching delete.
    auto* page = new AnimationsTestScreen({.settings = nullptr, .translate = [](const QString& key) {
                                               return TranslationService::translateByLocale("en", key);
                                           }},
                                          &window);
    // The window has no layout, so its child does not follow its size and is resized by hand.
    page->resize(window.size());
    window.show();
    ASSERT_EQ(page->cards().size(), 6);
    EXPECT_TRUE(page->cards()[0]->accessibleName().startsWith("🏆 "));
    EXPECT_EQ(page->cards()[5]->accessibleName(), "+1");
    // The first five cards play celebrations and the sixth the "+1". No event loop turn comes
    // between the clicks, so no overlay can have ended and all five are counted together.
    for (int i = 0; i < 5; ++i) page->cards()[i]->click();
    EXPECT_EQ(window.findChildren<QWidget*>("celebrationOverlay").size(), 5);
    page->cards()[5]->click();
    EXPECT_EQ(window.findChildren<QWidget*>("plusOneOverlay").size(), 1);
    test_support::saveScreenshot(window, "animations_test_overlays");
    // Each overlay removes itself when it ends.
    ASSERT_TRUE(test_support::spinUntil([&] {
        return window.findChildren<QWidget*>("celebrationOverlay").isEmpty() &&
               window.findChildren<QWidget*>("plusOneOverlay").isEmpty();
    }));
    // The wait above matters here: an overlay left from the cards would spoil the count of one.
    // The sequence shows its first celebration at once, while the "+1" comes later and has to be
    // waited for.
    page->sequenceButton()->click();
    EXPECT_EQ(window.findChildren<QWidget*>("celebrationOverlay").size(), 1);
    ASSERT_TRUE(test_support::spinUntil([&] { return !window.findChildren<QWidget*>("plusOneOverlay").isEmpty(); }));
}

}  // namespace
