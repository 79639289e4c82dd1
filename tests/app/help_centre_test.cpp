// The help centre: which topics each user sees, the topic a route opens, the accordion, the
// quick actions and the contextual help sheets, drawn on real widgets offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QToolButton>

#include "platform/env_config.h"
#include "screens/help/contextual_help.h"
#include "screens/help/help_links.h"
#include "screens/help/help_registry.h"
#include "screens/help/help_screen.h"
#include "screens/help/help_topic_card.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "recording_url_opener.h"

using shell_fakes::FakeNavigator;

namespace {

// Keeps the order of the topics, so comparing the result with an expected list checks the position
// of each topic as well as its presence.
QStringList idsOf(const QList<HelpTopic>& topics) {
    QStringList ids;
    for (const HelpTopic& t : topics) ids.append(t.id);
    return ids;
}

// The 24 topics listed under the default settings, in the order getAllForUser() returns them.
// collections, share_list and audio are absent because their modules start switched off; the three
// games are present because theirs start switched on.
const QStringList kDefaultIds = {"add_book",     "scan",         "external_search", "organize_shelf",
                                 "reading_progress", "wishlist", "ownership",       "recommendations",
                                 "curated",      "connect",      "lend",            "requests",
                                 "directory",    "contact_card", "favorites",       "memory_game",
                                 "sliding_puzzle", "hangman",    "import",          "statistics",
                                 "profile",      "data_privacy", "backup",          "device_sync"};

// One switch setting and the full list it must give. change is applied to new settings before the
// list is asked for; name only labels a failure.
struct GateCase {
    const char* name;
    std::function<void(ThemeProvider&)> change;
    QStringList expected;
};

// Works on its own copy, so kDefaultIds stays as it is. An unknown `after` gives indexOf() -1 and
// puts the topic at the front, where the comparison then fails. Adding "audio" after "favorites"
// (index 14) places it at 15, before memory_game.
QStringList with(QStringList ids, const QString& after, const QString& added) {
    ids.insert(ids.indexOf(after) + 1, added);
    return ids;
}

// An id that is not in the list leaves the copy unchanged.
QStringList without(QStringList ids, const QString& removed) {
    ids.removeAll(removed);
    return ids;
}

TEST(HelpRegistryTest, TheModuleSwitchesDecideTheListedTopics) {
    // The nested calls for collections build from the inside out: first collections after
    // contact_card, then share_list after collections. One switch thus brings two neighbouring
    // topics, 26 in all.
    const GateCase cases[] = {
        {"defaults", [](ThemeProvider&) {}, kDefaultIds},
        {"collections on", [](ThemeProvider& s) { s.setCollectionsEnabled(true); },
         with(with(kDefaultIds, "contact_card", "collections"), "collections", "share_list")},
        {"audio on", [](ThemeProvider& s) { s.setAudioEnabled(true); }, with(kDefaultIds, "favorites", "audio")},
        {"memory off", [](ThemeProvider& s) { s.setMemoryGameEnabled(false); }, without(kDefaultIds, "memory_game")},
        {"puzzle off", [](ThemeProvider& s) { s.setSlidingPuzzleEnabled(false); },
         without(kDefaultIds, "sliding_puzzle")},
        {"hangman off", [](ThemeProvider& s) { s.setHangmanEnabled(false); }, without(kDefaultIds, "hangman")},
    };
    for (const GateCase& c : cases) {
        // Each case gets new settings, because each expected list is the defaults plus a single
        // change; a switch left over from the case before would alter the next list.
        shell_fakes::Settings settings;
        c.change(*settings);
        EXPECT_EQ(idsOf(HelpRegistry::getAllForUser(settings.provider.get())), c.expected) << c.name;
    }
    EXPECT_EQ(kDefaultIds.size(), 24);
    // Without a settings store the gated topics stay hidden.
    EXPECT_EQ(HelpRegistry::getAllForUser(nullptr).size(), 27 - 6);
}

TEST(HelpRegistryTest, FindsEveryEntryButOnlyListsTheHelpCentreOnes) {
    const QList<HelpTopic> all = HelpRegistry::allEntries();
    // The 50 entries are 27 help centre topics followed by 23 that only contextual help uses. The
    // loop below relies on that order, so a new listed topic belongs among the first group and
    // moves both numbers.
    ASSERT_EQ(all.size(), 50);
    QSet<QString> ids;
    for (int i = 0; i < all.size(); ++i) {
        ids.insert(all[i].id);
        EXPECT_EQ(all[i].listedInHelpCenter, i < 27) << all[i].id.toStdString();
        // A route to go to comes with being listed: the entries for contextual help have none.
        EXPECT_EQ(all[i].ctaRoute.has_value(), i < 27) << all[i].id.toStdString();
    }
    // A repeated id would be swallowed by the set and leave it smaller than the list.
    EXPECT_EQ(ids.size(), 50) << "ids are unique";
    const std::optional<HelpTopic> backup = HelpRegistry::findById("backup_full");
    ASSERT_TRUE(backup);
    EXPECT_FALSE(backup->listedInHelpCenter);
    EXPECT_EQ(backup->titleKey, "backup_full_title");
    // The description key does not follow from the id: the entry backup_restore_json is described
    // by backup_restore_help.
    EXPECT_EQ(HelpRegistry::findById("backup_restore_json")->descriptionKey, "backup_restore_help");
    EXPECT_EQ(HelpRegistry::findById("contact_card")->ctaRoute, "/settings?focus=public");
    // An id without an entry, the empty one included, gives no value instead of a default topic.
    EXPECT_FALSE(HelpRegistry::findById("enable_lending"));
    EXPECT_FALSE(HelpRegistry::findById(""));
}

// Every key the help texts use, each shipped in English and French.
TEST(HelpRegistryTest, EveryHelpTextIsTranslatedInEnglishAndFrench) {
    TranslationService::loadTranslations();
    QStringList keys = {"help",           "help_title",          "help_welcome_title", "help_welcome_subtitle",
                        "help_faq_title", "help_quick_actions",  "help_quick_tour",    "help_contact_us",
                        "help_contact_subject", "help_report_problem", "help_import_app", "help_online_docs",
                        "help_tests_title", "help_animation_tests", "help_tips_title", "help_see_all", "close"};
    // The keys are gathered from the registry and the screens themselves, so a new entry or tip is
    // checked without touching this test; only the fixed texts above are listed by hand.
    for (const HelpTopic& t : HelpRegistry::allEntries()) {
        keys << t.titleKey << t.descriptionKey;
        if (t.ctaLabelKey) keys << *t.ctaLabelKey;
    }
    for (screen_help::Screen screen : screen_help::allScreens()) {
        const ContextualHelpContent c = screen_help::contentFor(screen);
        keys << c.title << c.content;
        for (const HelpTip& tip : c.tips) keys << tip.titleKey << tip.descriptionKey;
    }
    for (const char* language : {"en", "fr"}) {
        for (const QString& key : keys) {
            // An answer equal to the key counts as a missing text, so a translation spelled
            // exactly like its key would fail here as well.
            EXPECT_NE(TranslationService::translateByLocale(language, key), key) << language << " lacks " << key.toStdString();
        }
    }
    // The loop would also accept an English text returned for French; this sample shows that real
    // French is served.
    EXPECT_EQ(TranslationService::translateByLocale("fr", "help_topic_add_book"), "Ajouter un livre");
    // The tour, the form and the help centre's own texts in the other full translations too.
    const QStringList chrome = {"help_welcome_title", "help_quick_tour", "help_see_all", "onboarding_welcome_title",
                                "onboarding_skip", "onboarding_finish", "feedback_submit", "feedback_error_sending",
                                "webview_open_in_browser"};
    for (const char* language : {"de", "es", "it", "pt-BR"}) {
        for (const QString& key : chrome) {
            // Here a text equal to the English one counts as untranslated, so a key whose wording
            // is rightly the same in both languages cannot join this list.
            EXPECT_NE(TranslationService::translateByLocale(language, key),
                      TranslationService::translateByLocale("en", key))
                << language << " " << key.toStdString();
        }
    }
}

// Gives each test its own settings, a navigator that records moves and a URL opener that appends
// to `opened` instead of starting a program. shellWith() builds the screen from these and stores
// it in `screen`; TearDown() undoes what reaches beyond the fixture: the current opener, the
// loaded environment and the appearance.
class HelpScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        UrlOpener::setCurrent(&_recorder);
    }
    void TearDown() override {
        // The current opener is a member of this fixture, so it is unset before that member is
        // destroyed.
        UrlOpener::setCurrent(nullptr);
        env_config::clear();
        shell_fakes::restoreAppearance();
    }

    // Always translates to English, whatever locale the settings hold, so tests can change the
    // locale and still compare English texts.
    TranslateFn english() {
        return [](const QString& key) { return TranslationService::translateByLocale("en", key); };
    }

    // The screen inside a real shell whose navigator records the moves.
    std::unique_ptr<ScaffoldWithNav> shellWith(std::optional<QString> topic, QSize size = {1000, 700}) {
        // Every call builds a new shell and makes `screen` point at the new page. A test keeps the
        // returned shell in a local variable for as long as it uses `screen`.
        auto shell = std::make_unique<ScaffoldWithNav>(*settings, navigator, english());
        shell->resize(size);
        screen = new HelpScreen(std::move(topic), {.settings = settings.provider.get(), .translate = english()});
        shell->setChild(screen);
        shell->show();
        shell->refresh();
        return shell;
    }

    // Replaces the whole file on each call, so the settings written by an earlier call are gone
    // from it. A failed assertion here leaves only this helper; the calling test carries on,
    // marked as failed.
    void loadEnv(const QByteArray& text) {
        QFile file(_envDir.filePath(".env"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out the buffered text before load() opens the file by its name.
        file.close();
        env_config::load(file.fileName());
    }

    shell_fakes::Settings settings;
    FakeNavigator navigator;
    QList<QUrl> opened;
    HelpScreen* screen = nullptr;
    QTemporaryDir _envDir;
    // Holds a pointer to `opened`, which is declared earlier and is therefore destroyed later.
    RecordingUrlOpener _recorder{&opened};
};

TEST_F(HelpScreenTest, ARouteTopicOpensExpandedAndScrolledIntoViewOnce) {
    // The low window matters: "requests" stands at index 11, and the page has to be longer than
    // the view for the scroll bar to move at all.
    auto shell = shellWith(QString("requests"), {1000, 600});
    const int index = static_cast<int>(idsOf(screen->topics()).indexOf("requests"));
    // indexOf() gives -1 for a missing topic, which must not reach card() below.
    ASSERT_GE(index, 0);
    EXPECT_EQ(screen->expandedIndex(), index);
    EXPECT_TRUE(screen->didAutoScroll());
    QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(test_support::spinUntil([&] { return bar->value() > 0; }));
    // The wait above ends at the first movement of the bar. This one lets the scrolling come to
    // rest before the position is measured.
    test_support::spinFor(std::chrono::milliseconds(400));
    const QRect visible(QPoint(0, 0), screen->scrollArea()->viewport()->size());
    // The card's top left corner in viewport coordinates. A card scrolled past the upper edge has
    // a negative y and one below the view has a y of at least its height; contains() refuses both.
    const QPoint top = screen->card(index)->mapTo(screen->scrollArea()->viewport(), QPoint(0, 0));
    EXPECT_TRUE(visible.contains(top)) << top.y();
    EXPECT_TRUE(screen->card(index)->isExpanded());
    EXPECT_TRUE(screen->card(index)->body()->isVisible());

    // The user's choice survives later rebuilds; the route's topic is not expanded again.
    screen->toggle(index);
    EXPECT_FALSE(screen->expandedIndex());
    // A change of theme makes the screen build again, which is when the route's topic could
    // wrongly open a second time.
    settings->setThemeStyle("minimal");
    EXPECT_FALSE(screen->expandedIndex());
    screen->toggle(2);
    screen->toggle(5);
    // One index holds the open card, so opening card 5 closes card 2.
    EXPECT_EQ(screen->expandedIndex(), 5);
    EXPECT_FALSE(screen->card(2)->isExpanded());
    EXPECT_TRUE(screen->card(5)->isExpanded());
    // The point near the corner is inside the card whether it is open or closed. Clicking the open
    // card closes it, as toggle() with the same index does.
    shell_fakes::click(screen->card(5), QPoint(30, 30));
    EXPECT_FALSE(screen->expandedIndex());
    shell_fakes::pressKey(screen->card(3), Qt::Key_Space);
    EXPECT_EQ(screen->expandedIndex(), 3);
}

TEST_F(HelpScreenTest, ATopicThatIsNotListedOpensNothing) {
    // Three ways of not being listed: audio has its module off by default, backup_full exists for
    // contextual help only, and the last id has no entry.
    for (const char* topic : {"audio", "backup_full", "no_such_topic"}) {
        auto shell = shellWith(QString(topic));
        EXPECT_FALSE(screen->expandedIndex()) << topic;
        EXPECT_FALSE(screen->didAutoScroll()) << topic;
        // Gives a mistaken scroll time to happen; checked at once, the bar would be at 0 in any
        // case.
        test_support::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(screen->scrollArea()->verticalScrollBar()->value(), 0) << topic;
    }
    auto shell = shellWith(std::nullopt);
    EXPECT_EQ(screen->topics().size(), 24);
    EXPECT_FALSE(screen->expandedIndex());
}

TEST_F(HelpScreenTest, TheCallToActionAndTheQuickActionsLeadOn) {
    // Arriving by the route leaves the scan card open, so its button is on show and can be
    // clicked.
    auto shell = shellWith(QString("scan"));
    const int scan = static_cast<int>(idsOf(screen->topics()).indexOf("scan"));
    ASSERT_NE(screen->card(scan)->ctaButton(), nullptr);
    shell_fakes::click(screen->card(scan)->ctaButton());
    for (const char* action : {"tour", "report", "import"}) shell_fakes::click(screen->quickAction(action));
    test_support::spinFor(std::chrono::milliseconds(20));
    // The moves are recorded in the order of the clicks, the card's own button first. All are
    // pushes, which leave the help centre beneath the new page.
    EXPECT_EQ(navigator.pushes, QStringList({"/scan", "/onboarding", "/feedback", "/settings/migration-wizard"}));
    // No environment is loaded in this test, so the developer action is not built and the lookup
    // gives null.
    EXPECT_EQ(screen->quickAction("animations"), nullptr);

    shell_fakes::click(screen->quickAction("contact"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].scheme(), "mailto");
    EXPECT_EQ(opened[0].path(), "support@shelvio.app");
    EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("subject", QUrl::FullyDecoded), "Shelvio support request");
    // The decoded check above cannot show how the spaces were written. They must be %20, because a
    // mail program reads a plus sign in a mailto link as a plus sign.
    EXPECT_TRUE(opened[0].toString(QUrl::FullyEncoded).contains("subject=Shelvio%20support%20request"));
}

// Without a mail program or a browser, the contact and the documentation say so and offer the
// address to copy, instead of a click that does nothing.
TEST_F(HelpScreenTest, WithoutAProgramForTheLinkTheAddressIsOfferedToCopy) {
    // Answers false to every address, as when no program accepts it, and keeps what it was asked
    // to open.
    class RefusingUrlOpener final : public UrlOpener {
    public:
        bool open(const QUrl& url) override {
            tried.append(url);
            return false;
        }
        QList<QUrl> tried;
    } refusing;
    UrlOpener::setCurrent(&refusing);
    auto shell = shellWith(std::nullopt);
    struct Case {
        const char* action;
        const char* title;
        QString address;
    };
    const Case cases[] = {
        {"contact", "No mail program", QStringLiteral("support@shelvio.app")},
        {"docs", "No browser", help_links::docsUrlForLanguage(QStringLiteral("en")).toString()},
    };
    for (const Case& c : cases) {
        // Emptied so that the address found after the copy can only come from this round.
        QApplication::clipboard()->clear();
        shell_fakes::click(screen->quickAction(c.action));
        QDialog* dialog = nullptr;
        // The dialog may appear some time after the click, so it is looked up by its object name
        // until it is visible.
        ASSERT_TRUE(test_support::spinUntil([&] {
            dialog = shell->window()->findChild<QDialog*>(QStringLiteral("cannotOpenDialog"));
            return dialog && dialog->isVisible();
        })) << c.action;
        EXPECT_EQ(dialog->windowTitle(), QLatin1String(c.title));
        EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("cannotOpenMessage"))->text().isEmpty());
        EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("cannotOpenAddress"))->text(), c.address) << c.action;
        // Becomes null when the dialog is deleted, which the raw pointer would not show. The wait
        // below also keeps the second round from finding the first round's dialog.
        QPointer<QDialog> open(dialog);
        dialog->findChild<QPushButton*>(QStringLiteral("cannotOpenCopy"))->click();
        EXPECT_EQ(QApplication::clipboard()->text(), c.address) << c.action;
        ASSERT_TRUE(test_support::spinUntil([&] { return !open; })) << "the dialog closes after the copy";
    }
    // Both links were really tried, once each, before the dialog was offered.
    EXPECT_EQ(refusing.tried.size(), 2);
    // `refusing` is local to this test, so the fixture's opener is put back before it is
    // destroyed.
    UrlOpener::setCurrent(&_recorder);
}

TEST_F(HelpScreenTest, TheDocumentationFollowsTheLanguageAndTheAddressesAreSettings) {
    struct Case {
        const char* language;
        const char* country;
        const char* url;
    };
    loadEnv("DOCS_URL_FR=https://docs.example.test/fr\nDOCS_URL_EN=https://docs.example.test/en\n"
            "SUPPORT_EMAIL=help@example.test\n");
    // Only French and English have a documentation address here, so Brazilian Portuguese is
    // expected to get the English one.
    for (const Case& c : {Case{"fr", "FR", "https://docs.example.test/fr"}, Case{"pt", "BR", "https://docs.example.test/en"},
                          Case{"en", "US", "https://docs.example.test/en"}}) {
        settings->setLocale(language_constants::LocaleTag(c.language, QString(c.country)));
        // Emptied for each language, so that index 0 is this round's documentation link and index
        // 1 its mail link.
        opened.clear();
        auto shell = shellWith(std::nullopt);
        shell_fakes::click(screen->quickAction("docs"));
        shell_fakes::click(screen->quickAction("contact"));
        ASSERT_EQ(opened.size(), 2) << c.language;
        EXPECT_EQ(opened[0].toString(), c.url) << c.language;
        EXPECT_EQ(opened[1].path(), "help@example.test");
    }
}

TEST_F(HelpScreenTest, TheDeveloperSectionNeedsShowDevToolsTrue) {
    struct Case {
        const char* env;
        bool shown;
    };
    // The value is compared without regard to case, but only "true" counts: "yes" and "1" leave
    // the section hidden, as does a file without the setting.
    for (const Case& c : {Case{"SHOW_DEV_TOOLS=TRUE\n", true}, Case{"SHOW_DEV_TOOLS=true\n", true},
                          Case{"SHOW_DEV_TOOLS=yes\n", false}, Case{"SHOW_DEV_TOOLS=1\n", false},
                          Case{"OTHER=1\n", false}}) {
        loadEnv(c.env);
        auto shell = shellWith(std::nullopt);
        EXPECT_EQ(screen->quickAction("animations") != nullptr, c.shown) << c.env;
        if (c.shown) {
            shell_fakes::click(screen->quickAction("animations"));
            test_support::spinFor(std::chrono::milliseconds(10));
            // The navigator collects the pushes of all rounds, so only the last one belongs to
            // this click.
            EXPECT_EQ(navigator.pushes.last(), "/animations-test");
        }
    }
    env_config::clear();
    auto shell = shellWith(std::nullopt);
    EXPECT_EQ(screen->quickAction("animations"), nullptr);
}

// The sheet open over a page of the shell, or none.
ContextualHelpSheet* openSheet(QWidget* page) {
    // Gives null when no sheet is open, which lets the callers assert on the result.
    ModalBottomSheet* sheet = ModalBottomSheet::openOn(page);
    return sheet ? sheet->findChild<ContextualHelpSheet*>() : nullptr;
}

TEST_F(HelpScreenTest, HelpAffordancesOpenTheirRegistryEntry) {
    auto shell = shellWith(std::nullopt);
    // Declared after the shell, so it is destroyed first and takes itself out of its parent before
    // the screen goes.
    HelpAffordance unknown("enable_lending", english(), screen);
    EXPECT_TRUE(unknown.isHidden());
    // Besides being hidden it has no size, so an unknown topic takes no room in a layout.
    EXPECT_EQ(unknown.maximumSize(), QSize(0, 0));

    auto* loans = new HelpAffordance("notif_loans", english(), screen);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    loans->show();
    EXPECT_EQ(loans->toolTip(), "Help");
    shell_fakes::click(loans);
    ContextualHelpSheet* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("contextualHelpTitle")->text(), "Loan notifications");
    EXPECT_TRUE(sheet->findChild<QLabel*>("contextualHelpContent")->text().contains("borrow requests"));
    // notif_loans is not listed in the help centre, so there is no place for the link to lead to.
    // It has no tips either, and the heading for them is left out.
    EXPECT_EQ(sheet->seeAllButton(), nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("contextualHelpTipsTitle"), nullptr);
    shell_fakes::click(sheet->findChild<QToolButton*>("contextualHelpClose"));
    // The sheet takes a while to close; opening the next one earlier could make openSheet() return
    // this one.
    ASSERT_TRUE(test_support::spinUntil([&] { return ModalBottomSheet::openOn(screen) == nullptr; }));

    // A listed topic links to its place in the help centre, even while its module is off.
    showHelpForTopic(screen, "audio", english());
    sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->seeAllButton(), nullptr);
    shell_fakes::click(sheet->seeAllButton());
    // The link replaces the location with go() instead of pushing, and carries the topic's id for
    // the help centre to open.
    EXPECT_EQ(navigator.goes, QStringList({"/help?topic=audio"}));
    EXPECT_TRUE(navigator.pushes.isEmpty());
    ASSERT_TRUE(test_support::spinUntil([&] { return ModalBottomSheet::openOn(screen) == nullptr; }));
    showHelpForTopic(screen, "no_such_topic", english());
    EXPECT_EQ(ModalBottomSheet::openOn(screen), nullptr);
}

TEST_F(HelpScreenTest, AScreensHelpButtonShowsItsTipsAndLinksToTheStart) {
    auto shell = shellWith(std::nullopt);
    ContextualHelpIconButton* button = screen_help::buttonFor(screen_help::Screen::Library, english(), screen);
    button->show();
    EXPECT_EQ(button->toolTip(), "Help");
    shell_fakes::click(button);
    ContextualHelpSheet* sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("contextualHelpTitle")->text(), "Your library");
    EXPECT_NE(sheet->findChild<QLabel*>("contextualHelpTipsTitle"), nullptr);
    // The three tips of the library's content, each drawn as a widget of the same name.
    EXPECT_EQ(sheet->findChildren<QWidget*>("contextualHelpTip").size(), 3);
    test_support::saveScreenshot(*shell, "help_contextual_sheet_library");
    shell_fakes::click(sheet->seeAllButton());
    // A screen's help belongs to no single topic, so the link carries no topic query.
    EXPECT_EQ(navigator.goes, QStringList({"/help"}));

    ASSERT_TRUE(test_support::spinUntil([&] { return ModalBottomSheet::openOn(screen) == nullptr; }));
    showContextualHelp(screen, "help_ctx_settings_content", "help_ctx_settings_title", {}, std::nullopt, true, english());
    sheet = openSheet(screen);
    ASSERT_NE(sheet, nullptr);
    // With an empty list of tips the heading is left out as well, not shown above nothing.
    EXPECT_EQ(sheet->findChild<QLabel*>("contextualHelpTipsTitle"), nullptr);
    EXPECT_TRUE(sheet->findChildren<QWidget*>("contextualHelpTip").isEmpty());
}

TEST_F(HelpScreenTest, Screenshots) {
    struct Case {
        const char* theme;
        QSize size;
        const char* name;
    };
    for (const Case& c : {Case{"default", {1100, 760}, "help_centre_default"}, Case{"dark", {1100, 760}, "help_centre_dark"},
                          Case{"default", {380, 760}, "help_centre_narrow"}}) {
        settings->setThemeStyle(c.theme);
        // The settings alone do not restyle the application here, so the same theme is applied to
        // it directly. That outlives the test unless TearDown() restores the appearance.
        applyThemeData(*qApp, buildThemeData(c.theme, settings->bannerColor()));
        auto shell = shellWith(QString("connect"), c.size);
        // Lets the opening of the connect card and the scrolling to it finish, so the picture
        // shows the page at rest.
        test_support::spinFor(std::chrono::milliseconds(450));
        const QImage image = test_support::saveScreenshot(*shell, c.name);
        // Only an empty picture fails; the image is not compared with a stored one.
        EXPECT_FALSE(test_support::isBlank(image)) << c.name;
    }
}

}  // namespace
