// The app bar: title sizes by width, the bell badge, which actions exist, the leading control,
// the rename save with its hub step, the scan-and-add flow, and the avatar's URL rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include "models/avatar_config.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "widgets/shell/library_rename_dialog.h"
#include "widgets/shell/tomekin_app_bar.h"

using shell_fakes::FakeNavigator;
using shell_fakes::FakeNotifications;
using test_support::LogCapture;

namespace {

// Checks the app bar and what hangs off it, mostly through value tables. Pure functions such as
// the title layout, badge text and avatar URLs are called directly, while widget behaviour runs on
// real bars that a fixture builds in a shown window over fake services. The rename tests extend
// that fixture with hub hooks whose answers come from its members, and the scroll test at the end
// reuses it. Rows of one table share the fixture's settings, navigator and notifications, so they
// either reset what they depend on or count on their order.
TEST(AppBarTitleSizes, ByGrantedWidth) {
    struct Case {
        qreal maxWidth;
        qreal titleWidth;  // at any size
        bool wide, tiny, nameHidden, logoHidden;
        int logo, titleFont, nameFont, gap;
    };
    // Each limit is tested from both sides: 220 is the first wide width, below 180 the name goes,
    // below 120 the title is tiny. For the logo, 36 + 12 + 252 is exactly 300 and fits, while 253
    // makes 301 and hides it. The 119 row keeps its logo although a 500 title cannot fit beside
    // it.
    const Case cases[] = {
        {219, 50, false, false, false, false, 28, 15, 10, 6},
        {220, 50, true, false, false, false, 36, 20, 13, 12},
        {119, 500, false, true, true, false, 28, 15, 10, 6},
        {120, 50, false, false, true, false, 28, 15, 10, 6},
        {179, 50, false, false, true, false, 28, 15, 10, 6},
        {180, 50, false, false, false, false, 28, 15, 10, 6},
        {300, 253, true, false, false, true, 36, 20, 13, 12},
        {300, 252, true, false, false, false, 36, 20, 13, 12},
    };
    for (const Case& c : cases) {
        // The measuring callback ignores the font size it is handed and returns the row's fixed
        // width, so the results do not depend on the fonts installed.
        const AppBarTitleLayout l = layoutAppBarTitle(c.maxWidth, [&](int) { return c.titleWidth; });
        EXPECT_EQ(l.wide, c.wide) << c.maxWidth;
        EXPECT_EQ(l.tiny, c.tiny) << c.maxWidth;
        EXPECT_EQ(l.nameHidden, c.nameHidden) << c.maxWidth;
        EXPECT_EQ(l.logoHidden, c.logoHidden) << c.maxWidth << " " << c.titleWidth;
        EXPECT_EQ(l.logoSize, c.logo);
        EXPECT_EQ(l.titleFontSize, c.titleFont);
        EXPECT_EQ(l.nameFontSize, c.nameFont);
        EXPECT_EQ(l.gap, c.gap);
    }
}

TEST(AppBarBadge, CountsAndCap) {
    struct Case {
        int count;
        const char* text;
    };
    // Zero and negative counts both give an empty text. 99 is the last number shown as it is; from
    // 100 on the text stays "99+".
    for (const Case& c : {Case{0, ""}, Case{-1, ""}, Case{1, "1"}, Case{99, "99"}, Case{100, "99+"}, Case{2500, "99+"}}) {
        EXPECT_EQ(notificationBadgeText(c.count), c.text) << c.count;
    }
}

class AppBarTest : public ::testing::Test {
protected:
    shell_fakes::Settings settings;
    FakeNavigator navigator;
    FakeNotifications notifications;
    // Declared after the settings and the fakes, so it is destroyed before them: bars still
    // parented to it are deleted while the objects they were given pointers to exist.
    QWidget window;

    void SetUp() override {
        window.resize(900, 200);
        window.show();
    }

    AppBarServices services() {
        AppBarServices s;
        s.settings = settings.provider.get();
        s.navigator = &navigator;
        s.translate = shell_fakes::englishLookup();
        s.notifications = &notifications;
        // Answers at once with a null pixmap, so no test needs the network, and the requested URL
        // is already recorded when the call returns.
        s.loadImage = [this](const QString& url, QObject*, std::function<void(const QPixmap&)> done) {
            loadedUrls.append(url);
            done(QPixmap());
        };
        return s;
    }

    // The window owns the new bar, but tests that build several delete each one themselves. It is
    // sized by hand because the window has no layout, and the pending events are processed so that
    // a test sees the bar after its show and resize have been handled.
    TomekinAppBar* bar(TomekinAppBarOptions options) {
        auto* b = new TomekinAppBar(services(), std::move(options), &window);
        b->resize(window.width(), b->preferredHeight());
        b->show();
        QApplication::processEvents();
        return b;
    }

    QStringList loadedUrls;
};

TEST_F(AppBarTest, ActionsFollowTheSettings) {
    struct Case {
        const char* what;
        bool notificationsOn;
        std::optional<QJsonObject> avatar;
        bool scanAndSearch;
        bool bell, avatarShown, scan;
    };
    const QJsonObject robot = AvatarConfig("bottts", "r2").toJson();
    // The robot row has to stay last. The avatar is stored only when a row has one and is not
    // cleared again, so a later row without an avatar would still find the robot in the shared
    // settings.
    const Case cases[] = {
        {"defaults", true, std::nullopt, false, true, false, false},
        {"no notifications", false, std::nullopt, false, false, false, false},
        {"robot avatar, statistics screen", true, robot, true, true, true, true},
    };
    for (const Case& c : cases) {
        settings->setNotificationsEnabled(c.notificationsOn);
        if (c.avatar) settings->setAvatarConfig(*c.avatar);
        TomekinAppBar* b = bar({.title = "Library", .showScanAndSearch = c.scanAndSearch});
        EXPECT_NE(b->quickActionsButton(), nullptr) << c.what;
        EXPECT_EQ(b->bellButton() != nullptr, c.bell) << c.what;
        EXPECT_EQ(b->avatarButton() != nullptr, c.avatarShown) << c.what;
        EXPECT_EQ(b->scanButton() != nullptr, c.scan) << c.what;
        // Scan and search share one expected column because a single option switches both.
        EXPECT_EQ(b->searchButton() != nullptr, c.scan) << c.what;
        delete b;
    }
    // Must stop the test here, since last() may not be called on an empty list.
    ASSERT_FALSE(loadedUrls.isEmpty());
    // Only the tail of the URL is compared, because the base address is a setting shared by the
    // whole process. The bar asks for its avatar at size 32.
    EXPECT_TRUE(loadedUrls.last().contains("/7.x/bottts/png?seed=r2&size=32")) << loadedUrls.last().toStdString();
}

TEST_F(AppBarTest, BellBadgeFollowsTheHolder) {
    TomekinAppBar* b = bar({.title = "Loans"});
    EXPECT_EQ(b->bellBadgeText(), "");
    notifications.unread = 120;
    // Assigning the count tells nobody; the signal is what makes the existing bar read it again.
    // 120 is above the cap, so the text becomes "99+".
    emit notifications.changed();
    EXPECT_EQ(b->bellBadgeText(), "99+");
    shell_fakes::click(b->bellButton());
    // One load in total also means that neither building the bar nor the change signal may load
    // the list by itself.
    EXPECT_EQ(notifications.loads, 1) << "opening the popover reloads the list";
}

TEST_F(AppBarTest, LeadingControl) {
    struct Case {
        const char* location;
        bool canPop;
        bool explicitLeading;
        const char* expected;  // "", "back" or "explicit"
    };
    // Being able to pop normally brings a back button, but onboarding suppresses it. A control
    // passed in by the caller wins even there.
    const Case cases[] = {
        {"/books/1", true, false, "back"},
        {"/onboarding", true, false, ""},
        {"/books", false, false, ""},
        {"/onboarding", true, true, "explicit"},
    };
    for (const Case& c : cases) {
        navigator.current = c.location;
        navigator.poppable = c.canPop;
        auto* own = c.explicitLeading ? new QPushButton("menu") : nullptr;
        TomekinAppBar* b = bar({.title = "T", .leading = own});
        // Any control that is not the caller's own counts as "back" here, which is why that case
        // is also clicked below to prove that it pops.
        const QString kind = !b->leadingControl() ? "" : b->leadingControl() == own ? "explicit" : "back";
        EXPECT_EQ(kind, c.expected) << c.location;
        if (kind == "back") {
            shell_fakes::click(b->leadingControl());
            // The pop counter is not reset between rows, so this holds only while a single row
            // expects "back".
            EXPECT_EQ(navigator.pops, 1);
        }
        delete b;
    }
}

TEST_F(AppBarTest, TitleShowsTheDefaultNameWhenNoneIsStored) {
    TomekinAppBar* b = bar({.title = "Library"});
    EXPECT_EQ(b->titleView()->libraryName(), settings->buildDefaultLibraryName());
    // The bar already on screen must pick up the new name without being rebuilt.
    settings->setLibraryName("Maison");
    EXPECT_EQ(b->titleView()->libraryName(), "Maison");
    // The click has to land inside the logo's rectangle. It must navigate with go rather than
    // push, hence the check on the list of goes.
    shell_fakes::click(b->titleView(), b->titleView()->logoRect().center());
    EXPECT_EQ(navigator.goes, QStringList({"/books"}));
}

TEST_F(AppBarTest, ScanThenAddThenOpenTheNewBook) {
    struct Case {
        const char* what;
        // Replies of the navigator, one for each pushed page in order. An invalid QVariant means
        // the page was left without a result.
        std::deque<QVariant> answers;
        QStringList pushes;
        int added;
    };
    // In the "new book" row the scanner returns the ISBN, the add page returns "b-7", the callback
    // runs once and the book's own page is pushed. A plain true also counts as added, but gives no
    // id to open, so the flow ends after two pushes.
    const Case cases[] = {
        {"cancelled scan", {QVariant()}, {"/scan"}, 0},
        {"left without saving", {QVariant(QString("9782070612758")), QVariant()}, {"/scan", "/books/add"}, 0},
        {"new book", {QVariant(QString("9782070612758")), QVariant(QString("b-7"))}, {"/scan", "/books/add", "/books/b-7"}, 1},
        {"changed, no id", {QVariant(QString("9782070612758")), QVariant(true)}, {"/scan", "/books/add"}, 1},
    };
    for (const Case& c : cases) {
        int added = 0;
        // The navigator outlives the row, so leftovers from the previous one would spoil the
        // comparison below.
        navigator.pushes.clear();
        navigator.pushExtras.clear();
        navigator.answers = c.answers;
        TomekinAppBar* b = bar({.title = "Stats", .showScanAndSearch = true, .onBookAdded = [&] { ++added; }});
        test_support::waitFor(b->scanAndAdd());
        // Gives a push that arrives after the task has ended up to 500 ms. Waiting for at least
        // the expected number lets surplus pushes through to the exact comparison that follows.
        test_support::spinUntil([&] { return navigator.pushes.size() >= c.pushes.size(); }, std::chrono::milliseconds(500));
        EXPECT_EQ(navigator.pushes, c.pushes) << c.what;
        EXPECT_EQ(added, c.added) << c.what;
        // Extras are indexed like the pushes; entry 1 is the add page, which must receive the
        // scanned ISBN. The cancelled scan has no such entry.
        if (navigator.pushes.size() > 1) {
            EXPECT_EQ(navigator.pushExtras[1].toMap().value("isbn").toString(), "9782070612758") << c.what;
        }
        delete b;
    }
}

TEST_F(AppBarTest, SearchOnlineCallsBackOnlyWhenSomethingWasAdded) {
    // Only true counts as an addition. Both false and a page closed without a result leave the
    // callback uncalled.
    for (const auto& [answer, expected] : {std::pair{QVariant(true), 1}, std::pair{QVariant(false), 0}, std::pair{QVariant(), 0}}) {
        int added = 0;
        navigator.answers = {answer};
        TomekinAppBar* b = bar({.title = "Stats", .showScanAndSearch = true, .onBookAdded = [&] { ++added; }});
        test_support::waitFor(b->searchOnline());
        EXPECT_EQ(added, expected);
        // Pushes pile up over the three rows here, so only the latest is compared.
        EXPECT_EQ(navigator.pushes.last(), "/search/external");
        delete b;
    }
}

class RenameTest : public AppBarTest {
protected:
    std::optional<DirectoryRegistration> registration;
    QList<HubRegistrationRequest> requests;
    bool hubFails = false;

    // The hooks capture the fixture and read its members when called, so a test may change the
    // registration or the failure flag between saves.
    LibraryRenameHooks hooks() {
        LibraryRenameHooks h;
        h.currentRegistration = [this] { return registration; };
        h.countBooks = []() -> QCoro::Task<int> { co_return 42; };
        // A coroutine lambda reads its captures from the lambda object, not from the coroutine
        // frame, so the hooks must live as long as the task runs. The request is taken by value
        // and is therefore kept in the frame.
        h.registerLibrary = [this](HubRegistrationRequest r) -> QCoro::Task<bool> {
            // Thrown before the append, so a failed registration leaves the request list empty.
            // The exception reaches whoever awaits the task.
            if (hubFails) throw std::runtime_error("hub unreachable");
            requests.append(r);
            co_return true;
        };
        return h;
    }
};

TEST_F(RenameTest, SavesTrimmedAndRegistersAgainWhenListed) {
    settings->setCountry("FR");
    registration = DirectoryRegistration{"node-9", true, false, "everyone", true};
    test_support::waitFor(saveLibraryName(*settings, hooks(), "  Maison Ana  "));
    EXPECT_EQ(settings->libraryName(), "Maison Ana");
    EXPECT_TRUE(settings->libraryNameCustomized());
    ASSERT_EQ(requests.size(), 1);
    // The request mixes two sources: node id, accept rule and flags are carried over from the
    // existing registration, while name, book count and country are current values. Losing a
    // carried value would change the library's listing on a mere rename.
    const HubRegistrationRequest& r = requests.first();
    EXPECT_EQ(r.displayName, "Maison Ana");
    EXPECT_EQ(r.bookCount, 42);
    EXPECT_EQ(r.nodeId, "node-9");
    EXPECT_EQ(r.acceptFrom, "everyone");
    EXPECT_TRUE(r.isListed);
    EXPECT_TRUE(r.allowBorrowing);
    EXPECT_FALSE(r.requiresApproval);
    EXPECT_EQ(r.locationCountry, "FR");
}

TEST_F(RenameTest, HubStepIsSkippedOrItsFailureLogged) {
    struct Case {
        const char* what;
        bool hooksSet;
        bool registered;
        bool fails;
        int requests;
        bool logged;
    };
    // The first row is registered but has no hooks, so there is nothing to ask and nothing to log.
    // Only the throwing hub leaves a log line.
    const Case cases[] = {
        {"no hub holder", false, true, false, 0, false},
        {"not registered", true, false, false, 0, false},
        {"hub fails", true, true, true, 0, true},
    };
    for (const Case& c : cases) {
        requests.clear();
        registration = c.registered ? std::optional(DirectoryRegistration{"n", true, true, "all", false}) : std::nullopt;
        hubFails = c.fails;
        // Created anew for each row, so a message from an earlier row cannot satisfy the check.
        LogCapture log;
        test_support::waitFor(saveLibraryName(*settings, c.hooksSet ? hooks() : LibraryRenameHooks{}, QString("Name ") + c.what));
        // The local name must be stored in every row, including the one where the hub throws.
        EXPECT_EQ(settings->libraryName(), QString("Name ") + c.what);
        EXPECT_EQ(requests.size(), c.requests) << c.what;
        EXPECT_EQ(log.has("Hub name update failed: hub unreachable"), c.logged) << c.what;
    }
}

TEST_F(RenameTest, DialogKeepsBlankNamesAndClosesOnSave) {
    settings->setLibraryName("");
    LibraryRenameDialog dialog(*settings, hooks(), shell_fakes::englishLookup(), &window);
    dialog.show();
    // With no stored name the field starts with the generated default, not empty.
    EXPECT_EQ(dialog.field()->text(), settings->buildDefaultLibraryName());
    dialog.field()->setText("   ");
    shell_fakes::click(dialog.saveButton());
    EXPECT_TRUE(dialog.isVisible()) << "a blank name cannot be saved";
    dialog.field()->setText(" Les Livres ");
    // Return in the field must save just as the button does, and the spaces around the name are
    // trimmed.
    shell_fakes::pressKey(dialog.field(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    // The dialog may close before the save has finished, so the stored name is awaited instead of
    // read at once.
    EXPECT_TRUE(test_support::spinUntil([&] { return settings->libraryName() == "Les Livres"; }));
}

// Hair colour and accessories are left unset on purpose of the URL check, where "none" and an
// unset part have to give different results from a chosen one.
AvatarConfig manPreset() {
    return AvatarConfig("man", "man").copyWith({.hairStyle = "shortFlat",
                                                .facialHair = "none",
                                                .skinColor = "ffdbb4",
                                                .clothing = "hoodie",
                                                .mouth = "smile",
                                                .eyes = "default",
                                                .eyebrows = "default"});
}

TEST(AvatarUrl, QueriesByStyle) {
    // The base address is static state. It is put back at the end, which is reached even after a
    // mismatch because EXPECT does not leave the test.
    const QString harnessBase = AvatarConfig::serviceBaseUrl();
    AvatarConfig::setServiceBaseUrl("https://avatars.example");
    const AvatarConfig man = manPreset();
    // Every one of these parts is set, yet the robot URL may carry only hair, mouth, eyes and the
    // skin colour, the last under the name baseColor. The others must be dropped.
    const AvatarConfig robot = AvatarConfig("bottts", "r").copyWith({.hairStyle = "antenna",
                                                                     .facialHair = "beard",
                                                                     .skinColor = "00ff00",
                                                                     .hairColor = "000000",
                                                                     .accessories = "round",
                                                                     .clothing = "shirt",
                                                                     .mouth = "grill",
                                                                     .eyes = "bulging",
                                                                     .eyebrows = "up"});
    struct Case {
        const char* what;
        AvatarConfig config;
        int size;
        const char* url;
    };
    // Style "man" is requested as avataaars. Chosen hair adds topProbability=100, facial hair
    // "none" becomes a probability of 0, and unset accessories also send 0, whereas unset facial
    // hair sends nothing. An empty hair string still counts as set and gives "top=". In the seed,
    // space and ampersand are escaped but apostrophe and brackets stay. The mascot is a bundled
    // asset, so base address and size play no part.
    const Case cases[] = {
        {"default", AvatarConfig::defaultConfig(), 64, "https://avatars.example/7.x/initials/png?seed=shelvio&size=64"},
        {"initials colour", AvatarConfig::defaultConfig().withTomekin("ff8800", std::nullopt, std::nullopt), 32,
         "https://avatars.example/7.x/initials/png?seed=shelvio&size=32&backgroundColor=ff8800"},
        {"man preset", man, 200,
         "https://avatars.example/7.x/avataaars/png?seed=man&size=200&top=shortFlat&topProbability=100&"
         "facialHairProbability=0&skinColor=ffdbb4&accessoriesProbability=0&clothing=hoodie&mouth=smile&eyes=default&"
         "eyebrows=default"},
        {"bare person", AvatarConfig("avataaars", "p"), 40,
         "https://avatars.example/7.x/avataaars/png?seed=p&size=40&accessoriesProbability=0"},
        {"robot", robot, 32, "https://avatars.example/7.x/bottts/png?seed=r&size=32&top=antenna&baseColor=00ff00&mouth=grill&eyes=bulging"},
        {"encoded seed", AvatarConfig("initials", "Ana & Marc's (1)"), 16,
         "https://avatars.example/7.x/initials/png?seed=Ana%20%26%20Marc's%20(1)&size=16"},
        {"empty counts as set", AvatarConfig("avataaars", "e").copyWith({.hairStyle = ""}), 8,
         "https://avatars.example/7.x/avataaars/png?seed=e&size=8&top=&topProbability=100&accessoriesProbability=0"},
        {"mascot", AvatarConfig("tomekin", "t"), 512, "assets/tomekin_mascot.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.config.toUrl(c.size), c.url) << c.what;
    AvatarConfig::setServiceBaseUrl(harnessBase);
}

TEST(AvatarModel, CopyWithKeepsWhatItIsNotGiven) {
    const AvatarConfig base =
        AvatarConfig("avataaars", "s").copyWith({.hairStyle = "long"}).withTomekin("aa0000", "00bb00", "happy").withClothingColor("123456");
    const AvatarConfig seeded = base.copyWith({.seed = "x"});
    EXPECT_EQ(seeded.seed(), "x");
    EXPECT_EQ(seeded.hairStyle(), "long");
    EXPECT_EQ(seeded.tomekinBackground(), "00bb00");
    EXPECT_EQ(seeded.tomekinExpression(), "happy");
    EXPECT_EQ(seeded.clothingColor(), "123456");
    // An empty optional means "not given", so copyWith cannot be used to clear a field.
    EXPECT_EQ(base.copyWith({.hairStyle = std::nullopt}).hairStyle(), "long");
    EXPECT_TRUE(AvatarConfig("tomekin", "t").isTomekin());
    EXPECT_FALSE(AvatarConfig::defaultConfig().isTomekin());
}

TEST(AvatarModel, JsonRules) {
    // Missing keys fall back to values that differ from defaultConfig(), which uses initials and
    // another seed. An explicit null is read as unset.
    const AvatarConfig read = AvatarConfig::fromJson(QJsonObject{{"hairStyle", "bob"}, {"mouth", QJsonValue()}});
    EXPECT_EQ(read.style(), "avataaars");
    EXPECT_EQ(read.seed(), "default");
    EXPECT_EQ(read.eyes(), "default");
    EXPECT_EQ(read.eyebrows(), "default");
    EXPECT_EQ(read.hairStyle(), "bob");
    EXPECT_FALSE(read.mouth().has_value());
    // The whole text is compared, which pins the key order as well: style first and seed last,
    // unlike the sorted keys of a QJsonObject. Unset fields are written as null, not left out.
    EXPECT_EQ(AvatarConfig::defaultConfig().toJsonText(),
              R"({"style":"initials","hairStyle":null,"facialHair":null,"facialHairColor":null,"skinColor":null,)"
              R"("hairColor":null,"accessories":null,"clothing":null,"clothingColor":null,"tomekinColor":null,)"
              R"("tomekinBackground":null,"tomekinExpression":null,"mouth":null,"eyes":"default","eyebrows":"default",)"
              R"("seed":"shelvio"})");
    struct Case {
        std::optional<QString> text;
        bool parsed;
    };
    // Valid JSON is not enough: an array or a style that is not a string must also give no value.
    const Case cases[] = {{std::nullopt, false}, {"", false}, {"not json", false}, {"[1]", false},
                          {R"({"style": 5})", false}, {R"({"style":"bottts","seed":"q"})", true}};
    for (const Case& c : cases) EXPECT_EQ(AvatarConfig::tryParse(c.text).has_value(), c.parsed) << c.text.value_or("<none>").toStdString();
    const AvatarConfig round = AvatarConfig::fromJson(manPreset().toJson());
    // Comparing URLs covers only the fields that reach the URL, so a field the URL omits could be
    // lost in the round trip unnoticed.
    EXPECT_EQ(round.toUrl(10), manPreset().toUrl(10));
}

}  // namespace

#include <QScrollArea>
#include <QScrollBar>

#include "widgets/shell/tomekin_sliver_app_bar.h"

namespace {

TEST_F(AppBarTest, SliverBarFloatsAwayAndSnapsBack) {
    auto* scroll = new QScrollArea;
    auto* tall = new QWidget;
    // Tall enough that the largest offset used below, 1200, is within range in a 600-high view; a
    // scroll bar clamps values beyond its maximum.
    tall->setFixedSize(400, 3000);
    scroll->setWidget(tall);
    TomekinSliverAppBar sliver(new TomekinAppBar(services(), {.title = "Shelves"}), scroll, true);
    sliver.resize(400, 600);
    sliver.show();
    // This local name hides the fixture's bar() helper, which is not used here because the sliver
    // receives a bar built without a parent.
    QScrollBar* bar = scroll->verticalScrollBar();
    struct Step {
        int value;
        bool shown;
    };
    // Each step depends on the one before, since direction decides. 30 is too little to hide the
    // bar, 400 hides it, and going from 900 up to 880 brings it back whole although the page is
    // far from its top. 1200 hides it again and 0 shows it.
    for (const Step& s : {Step{30, true}, Step{400, false}, Step{900, false}, Step{880, true}, Step{1200, false}, Step{0, true}}) {
        bar->setValue(s.value);
        EXPECT_EQ(sliver.barShown(), s.shown) << s.value;
    }
    // Holds even though the last step left the page at offset 0.
    EXPECT_TRUE(sliver.forceElevated());
}

}  // namespace
