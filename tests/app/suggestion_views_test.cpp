/*
 * Checks the suggestion widgets: reason chips, tiles, compact and curated cards, the home section,
 * the app bar action and the sheet for an external suggestion. Builder functions make the
 * recommendations, FakeFeed plays the provider, and a recording navigator keeps the routes a click
 * pushes, so a test drives a widget and then reads back what it showed, called or opened. The
 * theme and the cover host are application-wide state, which the fixtures set before each test.
 * The last group runs the sheet on a catalogue backend in native and HTTP mode, where adding a
 * book is asynchronous and has to be waited for by spinning the event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "utils/cover_url_resolver.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/borrow_provider_list.h"
#include "widgets/controls/elided_label.h"
#include "widgets/suggestions/curated_suggestion_card.h"
#include "widgets/suggestions/external_suggestion_sheet.h"
#include "widgets/suggestions/suggestion_views.h"

namespace {

using test_support::english;

// The code is read as Latin-1 and the value as UTF-8, so only the value may hold accented text.
// Without params the field stays null, which differs from an empty map.
RecommendationReason reason(const char* code, const char* value, std::optional<QMap<QString, QString>> params = std::nullopt) {
    return {QString::fromLatin1(code), QString::fromUtf8(value), std::move(params)};
}

// Builds either kind of suggestion from the same arguments. A personal one keeps the id on its
// book. An external one has no book id, so the id goes only into the key: "e0" becomes
// "series:e0", the string the dismissal checks look for.
Recommendation suggestion(const QString& id, const QString& title, std::optional<QString> author,
                          QList<RecommendationReason> reasons, bool external = false, std::optional<QString> cover = std::nullopt) {
    // The ternary needs the explicit std::optional<QString>, because std::nullopt and a plain
    // QString have no common type.
    Recommendation::Fields fields{.book = Book({.id = external ? std::nullopt : std::optional<QString>(id),
                                                .title = title, .author = std::move(author), .coverUrl = std::move(cover)}),
                                  .reasons = std::move(reasons)};
    if (external) {
        fields.source = QStringLiteral("external");
        fields.key = QStringLiteral("series:") + id;
    }
    return Recommendation(std::move(fields));
}

// Numbers ids and titles from 0, giving p0 "Personal 0", p1 "Personal 1" and so on. The section
// tests compare these exact strings.
QList<Recommendation> personalSet(int n) {
    QList<Recommendation> out;
    for (int i = 0; i < n; ++i) {
        out.append(suggestion(QStringLiteral("p%1").arg(i), QStringLiteral("Personal %1").arg(i), QStringLiteral("Author %1").arg(i),
                              {reason("same_author", "Author")}));
    }
    return out;
}

// Titles start at 2 while ids start at 0, so e0 is "Volume 2" and e1 is "Volume 3". The ordinal in
// the reason stays "2" throughout; only the title and the key tell the entries apart.
QList<Recommendation> externalSet(int n) {
    QList<Recommendation> out;
    for (int i = 0; i < n; ++i) {
        out.append(suggestion(QStringLiteral("e%1").arg(i), QStringLiteral("Volume %1").arg(i + 2), QStringLiteral("Series author"),
                              {reason("series_missing_volume", "2", QMap<QString, QString>{{"ordinal", "2"}, {"series", "Saga"}})},
                              true));
    }
    return out;
}

// The provider's side of the feed, with the provider's blend rules, driven by the test.
class FakeFeed final {
public:
    // Null means the personal answer has not arrived; an empty list means it arrived with nothing
    // in it. The app bar action treats the two differently.
    std::optional<QList<Recommendation>> personal;
    QList<Recommendation> external;
    int loads = 0;
    // The callbacks record different things: titles for opened, since an external book has no id,
    // book ids for dismissedPersonal and keys for dismissedExternal.
    QStringList opened, dismissedPersonal, dismissedExternal;

    // Both lists are replaced before the signal goes out, so a widget that rebuilds inside the
    // signal never sees a new personal list beside an old external one.
    void set(std::optional<int> personalCount, int externalCount) {
        personal = personalCount ? std::optional(personalSet(*personalCount)) : std::nullopt;
        external = externalSet(externalCount);
        notify();
    }
    // The provider's change signal.
    void notify() { notifier.setObjectName(QString::number(++changes)); }

    // The closures hold a pointer to this object and read its current fields on each call. The
    // FakeFeed therefore has to be alive whenever a widget calls one, and a change to the fields
    // needs no new feed.
    SuggestionFeed feed() {
        SuggestionFeed f;
        f.personalArrived = [this] { return personal.has_value(); };
        // Only personal suggestions count towards visibility. One personal and two external
        // entries show nothing, although three could be listed.
        f.hasVisibleSuggestions = [this] { return personal && personal->size() >= 2; };
        // External entries, at most two, come last and take their places from the limit first.
        // With a limit of 5, six personal and two external give three personal followed by two
        // external; three personal and one external give all four.
        f.blendedDigest = [this](int limit) {
            const QList<Recommendation> ext = external.mid(0, 2);
            QList<Recommendation> out = personal ? personal->mid(0, limit - ext.size()) : QList<Recommendation>{};
            out.append(ext);
            return out;
        };
        // Repeats the blend with a fixed limit of 5 and tells whether anything was left out. For 4
        // personal and 3 external, e is 2, so three of the four personal fit and the result is
        // true. For 3 and 1, e is 1, four places remain for three entries and nothing is dropped,
        // so it is false.
        f.digestIsTruncated = [this] {
            const qsizetype p = personal ? personal->size() : 0;
            const qsizetype e = std::min<qsizetype>(2, external.size());
            return std::min<qsizetype>(p, 5 - e) < p || e < external.size();
        };
        // The receiver is the connection's context object, so Qt drops the connection when that
        // widget is destroyed and onChange is not called for a dead widget.
        f.subscribe = [this](QObject* receiver, std::function<void()> onChange) {
            return QObject::connect(&notifier, &QObject::objectNameChanged, receiver, std::move(onChange));
        };
        f.load = [this] { ++loads; };
        f.openExternal = [this](QWidget*, const Recommendation& r) { opened << r.book().title(); };
        f.dismissPersonal = [this](QWidget*, const QString& id) { dismissedPersonal << id; };
        f.dismissExternal = [this](QWidget*, const QString& key) { dismissedExternal << key; };
        return f;
    }

private:
    // QObject's built-in objectNameChanged serves as the change signal, so the fake needs no
    // signal of its own and no moc run.
    QObject notifier;
    // Qt emits objectNameChanged only when the name really differs. Counting up gives every notify
    // a new name; a constant name would signal once and then stay silent.
    int changes = 0;
};

// Any name other than "dark" selects the "default" theme, so "light" works without being a theme
// id itself. The result is applied to the whole application and stays until the next call.
void useTheme(const QString& theme) {
    applyThemeData(*qApp, buildThemeData(theme == QLatin1String("dark") ? QStringLiteral("dark") : QStringLiteral("default"),
                                         QColor(0x2196F3)));
}

// Public covers by ISBN point at a loopback port where nothing answers.
class LoopbackCovers {
public:
    // The current host is read in the initializer list, before the body replaces it. Swapping that
    // order would save the loopback host and lose the real one.
    LoopbackCovers() : _saved(CoverUrlResolver::coverServiceHost()) { CoverUrlResolver::setCoverServiceHost(QStringLiteral("127.0.0.1:9")); }
    ~LoopbackCovers() { CoverUrlResolver::setCoverServiceHost(_saved); }
    // A copy would restore the host a second time, possibly while another instance still relies on
    // the override, so copying is ruled out.
    LoopbackCovers(const LoopbackCovers&) = delete;
    LoopbackCovers& operator=(const LoopbackCovers&) = delete;

private:
    QString _saved;
};

// GoogleTest builds a new fixture for each test, so the navigator starts empty and the cover host
// override lasts exactly as long as the test. The theme is set again each time because an earlier
// test may have changed it.
class SuggestionViews : public ::testing::Test {
protected:
    void SetUp() override { useTheme(QStringLiteral("light")); }
    LoopbackCovers covers;
    test_support::RecordingNavigator nav;
};

// Pins the text, icon and tooltip for each kind of reason. The compact flag makes a difference for
// the publisher: compact shows the bare "Gallimard" and explains it in a tooltip, while the full
// form spells out the sentence and needs none. An unknown kind such as "moon_phase" falls back to
// its raw value and a neutral icon.
TEST_F(SuggestionViews, ReasonTexts) {
    const TranslateFn tr = english();
    struct Case {
        RecommendationReason reason;
        bool compact;
        QString chip;
        QString icon;
        bool tooltip;
    };
    // The sentence is built from the translation with its placeholder filled in, so rewording the
    // English text does not break the check.
    const QString subjectFull = tr(QStringLiteral("reason_shared_subject")).replace(QStringLiteral("{value}"), QStringLiteral("Whales"));
    const Case cases[] = {
        {reason("same_author", "Melville"), false, tr(QStringLiteral("reason_same_author_short")), "person_outline", false},
        {reason("same_author", "Melville"), true, tr(QStringLiteral("reason_same_author_short")), "person_outline", false},
        {reason("shared_subject", "Whales"), false, QStringLiteral("Whales"), "local_offer_outlined", true},
        {reason("same_publisher", "Gallimard"), true, QStringLiteral("Gallimard"), "apartment_outlined", true},
        {reason("same_publisher", "Gallimard"), false,
         tr(QStringLiteral("reason_same_publisher")).replace(QStringLiteral("{value}"), QStringLiteral("Gallimard")),
         "apartment_outlined", false},
        {reason("series_missing_volume", "3", QMap<QString, QString>{{"ordinal", "3"}, {"series", "Dune"}}), false,
         QStringLiteral("Volume 3 of Dune, missing from your shelves"), "collections_bookmark_outlined", false},
        {reason("moon_phase", "x"), false, QStringLiteral("x"), "label_outline", false},
    };
    for (const Case& c : cases) {
        ReasonChip chip(c.reason, c.compact, tr);
        EXPECT_EQ(chip.text(), c.chip) << c.reason.kind.toStdString();
        EXPECT_EQ(chip.icon(), c.icon) << c.reason.kind.toStdString();
        EXPECT_EQ(!chip.toolTip().isEmpty(), c.tooltip) << c.reason.kind.toStdString() << " " << c.compact;
    }
    ReasonChip subject(reason("shared_subject", "Whales"), false, tr);
    // The chip shows only "Whales", so the tooltip has to carry the whole sentence. It is compared
    // in HTML-escaped form because that is how the tooltip holds it.
    EXPECT_TRUE(subject.toolTip().contains(subjectFull.toHtmlEscaped()));
    EXPECT_EQ(suggestion_views::reasonLabel(tr, reason("same_author", "Melville"), suggestion_views::ReasonText::spoken),
              tr(QStringLiteral("reason_same_author_short")));
}

TEST_F(SuggestionViews, Sizes) {
    EXPECT_EQ(ReasonChip::height(1.0), 25);
    EXPECT_EQ(ReasonChip::height(0.9), 23);
    struct Case {
        QSize window;
        int width, height;
        qreal fanWidth, fanArt, stripCard, stripArt;
    };
    // The switch to small sizes depends on the shorter side of the window, with 360 as the first
    // large value: 359 by 900 and 900 by 359 are both small. The fan art is 1.3 times as high as
    // its card is wide (128 gives 166.4), and the strip art is 0.56 of the strip height (120 gives
    // 67.2).
    const Case cases[] = {
        {{359, 900}, 64, 96, 128, 166.4, 136, 53.76},
        {{900, 359}, 64, 96, 128, 166.4, 136, 53.76},
        {{360, 900}, 80, 120, 160, 208, 168, 67.2},
        {{1280, 800}, 80, 120, 160, 208, 168, 67.2},
    };
    for (const Case& c : cases) {
        // The window is never shown; its size alone decides the results.
        QWidget window;
        window.resize(c.window);
        EXPECT_EQ(CompactSuggestionCard::cardWidth(&window), c.width);
        EXPECT_EQ(CompactSuggestionCard::stripHeight(&window), c.height);
        EXPECT_DOUBLE_EQ(CuratedListSuggestionCard::fanCardWidth(&window), c.fanWidth);
        EXPECT_DOUBLE_EQ(CuratedListSuggestionCard::fanArtHeight(&window), c.fanArt);
        EXPECT_DOUBLE_EQ(CuratedListSuggestionCard::cardWidth(&window), c.stripCard);
        EXPECT_DOUBLE_EQ(CuratedListSuggestionCard::stripArtWidth(&window), c.stripArt);
        // The card is a stack object with a stack parent. Declared after the window, it is
        // destroyed first and detaches itself, so the window does not try to delete it.
        CompactSuggestionCard card(personalSet(1)[0], english(), &nav, {}, &window);
        EXPECT_EQ(card.size(), QSize(c.width, c.height));
    }
}

// The external suggestion has three reasons, but the tile shows and speaks the first two, so
// "highly_rated" must appear nowhere. The second half covers a tile without an author and its
// dismiss button.
TEST_F(SuggestionViews, TileShowsAndSpeaksTheFirstTwoReasons) {
    const TranslateFn tr = english();
    const Recommendation external = suggestion(QStringLiteral("e"), QStringLiteral("Dune Messiah"), QStringLiteral("Frank Herbert"),
                                               {reason("series_missing_volume", "2", QMap<QString, QString>{{"ordinal", "2"}, {"series", "Dune"}}),
                                                reason("shared_subject", "Deserts"), reason("highly_rated", "")},
                                               true);
    SuggestionTile tile(external, tr, &nav);
    // Three items are the external badge plus two reason chips. This is an assertion that stops
    // the test because the next lines index into the list.
    ASSERT_EQ(tile.chips()->items().size(), 3);
    EXPECT_TRUE(qobject_cast<SuggestionSourceBadge*>(tile.chips()->items()[0]));
    EXPECT_EQ(qobject_cast<ReasonChip*>(tile.chips()->items()[2])->text(), QStringLiteral("Deserts"));
    // The spoken name joins title, author, badge and reasons with full stops, and the two reasons
    // with a middle dot. It uses the full subject sentence even though the chip shows only
    // "Deserts".
    EXPECT_EQ(tile.accessibleName(),
              QStringLiteral("Dune Messiah. Frank Herbert. %1. Volume 2 of Dune, missing from your shelves · %2")
                  .arg(tr(QStringLiteral("suggestion_badge_external")),
                       tr(QStringLiteral("reason_shared_subject")).replace(QStringLiteral("{value}"), QStringLiteral("Deserts"))));
    // No dismiss callback was passed, so the tile offers no button for it.
    EXPECT_EQ(tile.dismissButton(), nullptr);

    // No author: no author line, no author part.
    const Recommendation bare = suggestion(QStringLiteral("b"), QStringLiteral("Untold"), std::nullopt, {reason("same_author", "")});
    EXPECT_EQ(SuggestionTile::semanticsLabel(tr, bare), QStringLiteral("Untold. ") + tr(QStringLiteral("reason_same_author_short")));
    int dismissed = 0;
    // The last argument is the dismiss tooltip. It contains markup on purpose, so that the check
    // below can tell escaped text from rendered text.
    SuggestionTile plain(bare, tr, &nav, {}, [&] { ++dismissed; }, QStringLiteral("<b>no</b>"));
    EXPECT_EQ(plain.findChild<QWidget*>(QStringLiteral("suggestionAuthor")), nullptr);
    ASSERT_NE(plain.dismissButton(), nullptr);
    EXPECT_GE(plain.dismissButton()->width(), 32);
    EXPECT_TRUE(plain.dismissButton()->toolTip().contains(QStringLiteral("&lt;b&gt;no&lt;/b&gt;")));
    plain.dismissButton()->click();
    EXPECT_EQ(dismissed, 1);
    plain.click();
    // Exactly one route after both clicks proves that the dismiss button did not also open the
    // book underneath it.
    ASSERT_EQ(nav.pushed, QStringList{QStringLiteral("/books/b")});
    // The type has to be confirmed before the static_cast below, which reads the raw storage of
    // the QVariant and checks nothing itself.
    ASSERT_EQ(nav.extras[0].metaType(), QMetaType::fromType<Book>());
    EXPECT_EQ(static_cast<const Book*>(nav.extras[0].constData())->title(), QStringLiteral("Untold"));
}

// Titles, authors and reasons of external suggestions come from outside the application. Qt labels
// and tooltips can switch to rich text when a string looks like HTML, so labels must be fixed to
// plain text and tooltips must escape the markup.
TEST_F(SuggestionViews, OutsideTextsStayPlain) {
    const QString hostile = QStringLiteral("<img src=\"file:///etc/passwd\"><b>Bold</b>");
    const Recommendation external = suggestion(QStringLiteral("x"), hostile, hostile, {reason("odd", "<i>v</i>")}, true,
                                               QStringLiteral("file:///etc/passwd"));
    SuggestionTile tile(external, english(), &nav);
    for (auto* label : tile.findChildren<ElidedLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    QWidget window;
    window.resize(800, 600);
    CompactSuggestionCard card(external, english(), &nav, {}, &window);
    EXPECT_FALSE(card.toolTip().contains(QStringLiteral("<img")));
    EXPECT_TRUE(card.toolTip().contains(hostile.toHtmlEscaped()));
    // A cover from outside that is not an http(s) address is not loaded.
    EXPECT_TRUE(card.cover()->property("coverUrl").toString().isEmpty());
    EXPECT_TRUE(card.cover()->hasBadge());
    // The counterpart of the case above: an https cover address is kept unchanged. It points at
    // the loopback interface, so the test needs no outside network.
    const Recommendation web = suggestion(QStringLiteral("w"), QStringLiteral("W"), std::nullopt, {}, true,
                                          QStringLiteral("https://127.0.0.1:9/w.jpg"));
    CompactSuggestionCard webCard(web, english(), &nav, {}, &window);
    EXPECT_EQ(webCard.cover()->property("coverUrl").toString(), QStringLiteral("https://127.0.0.1:9/w.jpg"));
}

// One section lives through all the cases, so each step also checks the rebuild from the previous
// state, including hiding, growing and shrinking.
TEST_F(SuggestionViews, SectionVisibility) {
    struct Case {
        std::optional<int> personal;
        int external;
        QStringList titles;
        bool link;
    };
    // Fewer than two personal suggestions hide the whole section whatever the external count. The
    // link appears only when something was cut: 6 and 2 lose three personal entries, 4 and 3 lose
    // one of each, while 5 and 0 fit exactly.
    const Case cases[] = {
        {std::nullopt, 3, {}, false},
        {0, 2, {}, false},
        {1, 2, {}, false},
        {2, 0, {"Personal 0", "Personal 1"}, false},
        {6, 2, {"Personal 0", "Personal 1", "Personal 2", "Volume 2", "Volume 3"}, true},
        {3, 1, {"Personal 0", "Personal 1", "Personal 2", "Volume 2"}, false},
        {5, 0, {"Personal 0", "Personal 1", "Personal 2", "Personal 3", "Personal 4"}, false},
        {4, 3, {"Personal 0", "Personal 1", "Personal 2", "Volume 2", "Volume 3"}, true},
    };
    FakeFeed feed;
    PersonalSuggestionsSection section(feed.feed(), english(), &nav);
    // Loading is put off to the event loop: the constructor must not call it, and one round of
    // events must call it exactly once.
    EXPECT_EQ(feed.loads, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(feed.loads, 1);
    for (const Case& c : cases) {
        feed.set(c.personal, c.external);
        QStringList titles;
        for (SuggestionTile* tile : section.tiles()) titles << tile->recommendation().book().title();
        // A label of -1 stands for a personal answer that has not arrived, to keep it apart from
        // 0.
        const std::string label = std::to_string(c.personal.value_or(-1)) + "+" + std::to_string(c.external);
        EXPECT_EQ(titles, c.titles) << label;
        EXPECT_EQ(section.showsSuggestions(), !c.titles.isEmpty()) << label;
        EXPECT_EQ(section.seeAllLink() != nullptr, c.link) << label;
        if (!c.titles.isEmpty()) {
            // Separators stand between tiles, not after the last one, so two tiles have one and
            // five tiles have four.
            EXPECT_EQ(section.tiles().first()->parentWidget()->findChildren<SuggestionSeparator*>().size(), c.titles.size() - 1) << label;
        }
    }
    // Taps and dismissals go to the provider by the suggestion's kind.
    feed.set(3, 1);
    // These are pointers to the section's current tiles. The fake only records clicks and
    // dismissals and sends no change signal, so the list stays valid until the next set call.
    const QList<SuggestionTile*> tiles = section.tiles();
    ASSERT_EQ(tiles.size(), 4);
    // Index 3 is the external entry, since the blend puts it after the three personal ones.
    tiles[3]->click();
    EXPECT_EQ(feed.opened, QStringList{QStringLiteral("Volume 2")});
    // An external suggestion has no book page to go to, so it is handed to the feed and no route
    // is pushed.
    EXPECT_TRUE(nav.pushed.isEmpty());
    tiles[3]->dismissButton()->click();
    EXPECT_EQ(feed.dismissedExternal, QStringList{QStringLiteral("series:e0")});
    tiles[0]->dismissButton()->click();
    EXPECT_EQ(feed.dismissedPersonal, QStringList{QStringLiteral("p0")});
    EXPECT_EQ(tiles[0]->dismissButton()->accessibleName(), english()(QStringLiteral("recommendation_not_interested")));
    tiles[1]->click();
    EXPECT_EQ(nav.pushed, QStringList{QStringLiteral("/books/p1")});
    feed.set(6, 2);
    ASSERT_NE(section.seeAllLink(), nullptr);
    EXPECT_EQ(section.seeAllLink()->accessibleName(), english()(QStringLiteral("see_all_recommendations")));
    section.seeAllLink()->click();
    EXPECT_EQ(nav.pushed.last(), QStringLiteral("/recommendations"));
}

// The action waits only for the personal answer, not for content: an empty answer already shows
// the button, where the section would still stay hidden.
TEST_F(SuggestionViews, AppBarActionOnceThePersonalAnswerArrived) {
    FakeFeed feed;
    SuggestionsAppBarAction action(feed.feed(), english(), &nav, Qt::white);
    EXPECT_FALSE(action.showsButton());
    // An empty size hint keeps the hidden action from reserving a gap in the layout.
    EXPECT_EQ(action.sizeHint(), QSize(0, 0));
    feed.set(0, 0);  // arrived, nothing visible
    EXPECT_TRUE(action.showsButton());
    EXPECT_EQ(action.button()->accessibleName(), english()(QStringLiteral("tooltip_open_recommendations")));
    feed.set(5, 1);
    EXPECT_TRUE(action.showsButton());
    action.button()->click();
    EXPECT_EQ(nav.pushed, QStringList{QStringLiteral("/recommendations")});
    SeeAllSuggestionsCard seeAll(english()(QStringLiteral("see_all_recommendations")), &nav);
    EXPECT_EQ(seeAll.accessibleName(), english()(QStringLiteral("see_all_recommendations")));
    seeAll.click();
    // The navigator still holds the route pushed by the app bar button, so the card's own push
    // makes it two.
    EXPECT_EQ(nav.pushed.size(), 2);
}

// Makes a curated list with an English and a French title, so a test can see which language code
// was used to choose between them.
CuratedAffinity affinity(int matched, int liked, QStringList covers) {
    CuratedList list({.id = QStringLiteral("sf-classics"),
                      .title = {{QStringLiteral("en"), QStringLiteral("Science fiction classics")},
                                {QStringLiteral("fr"), QStringLiteral("Classiques de SF")}}});
    return CuratedAffinity(std::move(list), matched, liked, 1.0, std::move(covers));
}

// The liked part is added only when the count is above zero. In the French card only the list's
// title changes language; the reason and the badge still come from the English translator, so the
// language code and the translator are independent.
TEST_F(SuggestionViews, CuratedCardTexts) {
    const TranslateFn tr = english();
    EXPECT_EQ(CuratedListSuggestionCard::reasonLabel(tr, affinity(3, 0, {})), QStringLiteral("You own 3 of the list's books"));
    EXPECT_EQ(CuratedListSuggestionCard::reasonLabel(tr, affinity(3, 1, {})),
              QStringLiteral("You own 3 of the list's books and liked 1 of them"));
    CuratedListSuggestionCard card(affinity(3, 0, {}), {}, {}, std::nullopt, CuratedCardLayout::fan, tr, QStringLiteral("fr"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Classiques de SF, You own 3 of the list's books, ") +
                                         tr(QStringLiteral("suggestion_badge_editorial")));
}

// Checks the geometry of the cover stack in a space of 100 by 200 at half spread. Layers run from
// back to front, and the last one is the untilted front cover in the centre.
TEST_F(SuggestionViews, CuratedFanLayers) {
    const QSizeF space(100, 200);
    struct Case {
        QStringList covers;
        QList<FanPose> poses;
        qreal width;
    };
    // A single layer takes 0.94 of the width and several take 0.82 each, which leaves room for the
    // tilted ones. Without covers there is still one layer to draw, but it has no address.
    const Case cases[] = {
        {{}, {{0, 0, 0}}, 94},
        {{"a"}, {{0, 0, 0}}, 94},
        {{"a", "b"}, {{6, 8, -1}, {0, 0, 0}}, 82},
        {{"a", "b", "c"}, {{-5, -7, -3}, {6, 8, -1}, {0, 0, 0}}, 82},
        {{"a", "b", "c", "d"}, {{-5, -7, -3}, {6, 8, -1}, {0, 0, 0}}, 82},
    };
    for (const Case& c : cases) {
        // layersFor is given at most three covers here, so four covers expect the same layers as
        // three. The card built after the loop receives all four and has to make that cut itself.
        QStringList kept = c.covers.mid(0, 3);
        const QList<FanLayerPlacement> layers = CoverFan::layersFor(kept, 0.5, space);
        ASSERT_EQ(layers.size(), c.poses.size()) << c.covers.size();
        for (int i = 0; i < layers.size(); ++i) {
            EXPECT_EQ(layers[i].pose.angle, c.poses[i].angle);
            EXPECT_DOUBLE_EQ(layers[i].rect.width(), c.width);
            // The height follows from the cover ratio 0.67 and is capped at 0.94 of the space.
            // Here the ratio decides: 94 / 0.67 is about 140 and 82 / 0.67 about 122, both under
            // the cap of 188.
            EXPECT_DOUBLE_EQ(layers[i].rect.height(), std::min(0.94 * 200, c.width / 0.67));
            // Pose offsets are scaled by the 0.5 passed above, so the front layer with no offset
            // sits exactly at 50, 100.
            EXPECT_DOUBLE_EQ(layers[i].rect.center().x(), 50 + c.poses[i].dx * 0.5);
            EXPECT_DOUBLE_EQ(layers[i].rect.center().y(), 100 + c.poses[i].dy * 0.5);
            EXPECT_EQ(layers[i].isFront, i == layers.size() - 1);
            EXPECT_EQ(layers[i].coverUrl.has_value(), i < c.covers.size());
        }
    }
    CuratedListSuggestionCard four(affinity(4, 0, {"a", "b", "c", "d"}), {}, {}, std::nullopt, CuratedCardLayout::fan, english(), "en");
    EXPECT_EQ(four.fan()->layers().size(), 3);
    EXPECT_TRUE(four.fan()->showsBadge());
}

TEST_F(SuggestionViews, CuratedLayoutsByWidth) {
    struct Case {
        QSize window;
        CuratedCardLayout layout;
        QSize card;   // 0: by the layout
        QSize fan;
        bool badge;
        bool closeButton;
    };
    // Fractional sizes are rounded to whole pixels: 67.2 becomes 67, 53.76 becomes 54 and 166.4
    // becomes 166. The row keeps its 44 by 66 fan at any window size and is the only layout with a
    // close button.
    const Case cases[] = {
        {{1280, 800}, CuratedCardLayout::strip, {168, 120}, {67, 120}, false, false},
        {{340, 700}, CuratedCardLayout::strip, {136, 96}, {54, 96}, false, false},
        {{1280, 800}, CuratedCardLayout::fan, {160, 0}, {160, 208}, true, false},
        {{340, 700}, CuratedCardLayout::fan, {128, 0}, {128, 166}, true, false},
        {{1280, 800}, CuratedCardLayout::row, {0, 0}, {44, 66}, false, true},
        {{340, 700}, CuratedCardLayout::row, {0, 0}, {44, 66}, false, true},
    };
    for (const Case& c : cases) {
        QWidget window;
        window.resize(c.window);
        int taps = 0, dismissals = 0;
        // The window is the parent and deletes the card at the end of each round.
        auto* card = new CuratedListSuggestionCard(affinity(3, 1, {}), [&] { ++taps; }, [&] { ++dismissals; },
                                                   QStringLiteral("Not interested"), c.layout, english(), "en", &window);
        // The window is never shown, so nothing else would trigger a layout; the card has to be
        // sized by hand before it is measured.
        card->adjustSize();
        if (c.card.width()) {
            EXPECT_EQ(card->width(), c.card.width());
        }
        if (c.card.height()) {
            EXPECT_EQ(card->height(), c.card.height());
        }
        EXPECT_EQ(card->fan()->size(), c.fan);
        EXPECT_EQ(card->fan()->showsBadge(), c.badge);
        EXPECT_EQ(card->dismissButton() != nullptr, c.closeButton);
        card->click();
        EXPECT_EQ(taps, 1);
        // The event is sent straight to the card, because no real right click happens in the test.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), card->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(card, &menu);
        EXPECT_EQ(dismissals, c.closeButton ? 0 : 1) << "the row dismisses only through its close button";
        if (card->dismissButton()) {
            card->dismissButton()->click();
            EXPECT_EQ(dismissals, 1);
        } else {
            // A held press dismisses and does not also open the import.
            QTest::mousePress(card, Qt::LeftButton, {}, QPoint(5, 5));
            // The count reaches 2 because the context menu already dismissed once. The hold is
            // noticed only after some time, so the event loop has to run while the button is down.
            ASSERT_TRUE(test_support::spinUntil([&] { return dismissals == 2; }));
            QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(5, 5));
            // The count is still 1 from the plain click further up, which shows that the release
            // after a hold was not taken as a tap.
            EXPECT_EQ(taps, 1);
        }
    }
}

// The isbn is taken by value, so the coroutine frame owns its own copy and does not depend on the
// caller's string.
QCoro::Task<QList<WishlistProvider>> holdersOf(QString isbn, int count) {
    QList<WishlistProvider> out;
    for (int i = 0; i < count; ++i) out.append(WishlistProvider{.isbn = isbn, .name = QStringLiteral("Ann")});
    co_return out;
}

// The availability row needs three things together: a core that is ready, an ISBN to ask for, and
// at least one holder in the answer. Each case after the first removes one of them.
TEST_F(SuggestionViews, SheetAvailabilityRow) {
    struct Case {
        const char* isbn;
        bool coreReady;
        int holders;
        bool shown;
    };
    const Case cases[] = {
        {"9780593098233", true, 1, true},
        {"9780593098233", true, 0, false},
        {"9780593098233", false, 1, false},
        {"", true, 1, false},
    };
    for (const Case& c : cases) {
        int asked = 0;
        ExternalSuggestionServices services;
        services.translate = english();
        services.coreInitialized = [&] { return c.coreReady; };
        // Borrowing off: the header without the holders' list.
        services.canBorrowBooks = [] { return false; };
        // The counter is captured by reference so the test can read it afterwards, while the
        // number of holders is copied into the closure.
        services.isbnProviders = [&asked, holders = c.holders](QStringList isbns) {
            ++asked;
            return holdersOf(isbns.value(0), holders);
        };
        const Recommendation wish(Recommendation::Fields{
            .book = Book({.title = QStringLiteral("Dune Messiah"), .isbn = QString::fromLatin1(c.isbn)}),
            .source = QStringLiteral("external")});
        ExternalSuggestionSheet sheet(wish, services);
        // A fixed wait is used because in three of the cases the row must stay absent, and there
        // is no event that would announce this.
        test_support::spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(sheet.availability() != nullptr, c.shown) << c.isbn << c.coreReady << c.holders;
        // The && binds tighter than the ?:, and *c.isbn is zero for an empty string. Without a
        // core or an ISBN the provider must not be asked at all; with zero holders it is still
        // asked once.
        EXPECT_EQ(asked, c.coreReady && *c.isbn ? 1 : 0);
        if (sheet.availability()) {
            EXPECT_EQ(sheet.availability()->findChild<BorrowProviderList*>(), nullptr);
        }
    }
}

// --- screenshots ---

QString coverFile(const QTemporaryDir& dir, const QString& name, QColor color) {
    // Paints a plain coloured cover with its name on it, so the covers can be told apart in a
    // screenshot. The file belongs to the temporary directory and disappears with it.
    QImage image(120, 180, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, name);
    // The painter is ended before saving, so that drawing is complete and the image is no longer
    // in use by it.
    p.end();
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// Renders every widget in two themes and two window sizes and saves the pictures. The checks are
// few: the window is not blank, the section holds the expected number of tiles, and the sheet gets
// its availability row.
TEST_F(SuggestionViews, Screenshots) {
    QTemporaryDir dir;
    const QString c1 = coverFile(dir, QStringLiteral("one"), QColor(0x35, 0x5c, 0x7d));
    const QString c2 = coverFile(dir, QStringLiteral("two"), QColor(0x6c, 0x5b, 0x7b));
    const QString c3 = coverFile(dir, QStringLiteral("three"), QColor(0xc0, 0x6c, 0x84));
    // The three entries cover different shapes: complete with cover, a title too long for one line
    // with neither author nor cover, and a reason with an empty value.
    QList<Recommendation> personal{
        suggestion(QStringLiteral("a"), QStringLiteral("The Left Hand of Darkness"), QStringLiteral("Ursula K. Le Guin"),
                   {reason("same_author", "Le Guin"), reason("shared_subject", "Anthropology")}, false, c1),
        suggestion(QStringLiteral("b"), QStringLiteral("A very long title that does not fit on one line of the tile at all"),
                   std::nullopt, {reason("same_publisher", "Ace Books"), reason("close_period", "1960s")}),
        suggestion(QStringLiteral("c"), QStringLiteral("Solaris"), QStringLiteral("Stanisław Lem"), {reason("highly_rated", "")}, false, c2),
    };
    const Recommendation external = suggestion(QStringLiteral("e"), QStringLiteral("Dune Messiah"), QStringLiteral("Frank Herbert"),
                                               {reason("series_missing_volume", "2", QMap<QString, QString>{{"ordinal", "2"}, {"series", "Dune"}})},
                                               true);
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useTheme(theme);
        // Here size is the name used in the picture's file name, and width holds the whole QSize
        // of the window.
        for (const auto& [size, width] : {std::pair<QString, QSize>{QStringLiteral("narrow"), QSize(340, 1150)},
                                          std::pair<QString, QSize>{QStringLiteral("wide"), QSize(900, 1050)}}) {
            QWidget window;
            window.setAutoFillBackground(true);
            // The palette is read from the current theme, so this has to come after useTheme.
            window.setPalette(ThemeData::current().palette());
            // The window gets its size before the cards are built, because they take their own
            // size from the window passed to them. At 340 wide they are small; at 900 by 1050 they
            // are large.
            window.resize(width);
            auto* column = new QVBoxLayout(&window);
            FakeFeed feed;
            // The fields are filled directly, before any widget exists, so no change signal is
            // needed.
            feed.personal = personal;
            feed.external = {external};
            // No parent is given here; adding the widget to the column's layout makes the window
            // its parent.
            column->addWidget(new SuggestionsAppBarAction(feed.feed(), english(), &nav, ThemeData::current().colors.primary),
                              0, Qt::AlignRight);
            auto* section = new PersonalSuggestionsSection(feed.feed(), english(), &nav, &window);
            column->addWidget(section);
            auto* strip = new QWidget(&window);
            auto* stripRow = new QHBoxLayout(strip);
            stripRow->setContentsMargins(0, 0, 0, 0);
            stripRow->setSpacing(8);
            stripRow->addWidget(new CompactSuggestionCard(personal[0], english(), &nav, {}, &window));
            stripRow->addWidget(new CompactSuggestionCard(personal[1], english(), &nav, {}, &window));
            stripRow->addWidget(new CompactSuggestionCard(external, english(), &nav, {}, &window));
            stripRow->addWidget(new CuratedListSuggestionCard(affinity(3, 1, {c1, c2, c3}), {}, {}, std::nullopt,
                                                              CuratedCardLayout::strip, english(), "en", &window));
            stripRow->addWidget(new SeeAllSuggestionsCard(english()(QStringLiteral("see_all_recommendations")), &nav, &window));
            stripRow->addStretch(1);
            auto* stripScroll = new QScrollArea(&window);
            stripScroll->setWidget(strip);
            stripScroll->setFrameShape(QFrame::NoFrame);
            // The scroll area follows the card height for this window: 96 + 16 = 112 when narrow
            // and 120 + 16 = 136 when wide.
            stripScroll->setFixedHeight(CompactSuggestionCard::stripHeight(&window) + 16);
            stripScroll->setWidgetResizable(true);
            column->addWidget(stripScroll);
            auto* fans = new QHBoxLayout;
            fans->addWidget(new CuratedListSuggestionCard(affinity(3, 0, {c1, c2, c3}), {}, {}, std::nullopt,
                                                          CuratedCardLayout::fan, english(), "en", &window));
            fans->addWidget(new CuratedListSuggestionCard(affinity(1, 0, {}), {}, {}, std::nullopt, CuratedCardLayout::fan,
                                                          english(), "en", &window));
            fans->addStretch(1);
            column->addLayout(fans);
            column->addWidget(new CuratedListSuggestionCard(affinity(2, 1, {c2, c3}), {}, {}, QStringLiteral("Not interested"),
                                                            CuratedCardLayout::row, english(), "en", &window));
            column->addStretch(1);
            window.show();
            QCoreApplication::processEvents();
            // After the first round of events the size hint reflects the finished contents. The
            // window only grows, never below its planned height, so nothing at the bottom is cut
            // off in the picture.
            window.resize(width.width(), std::max(width.height(), window.sizeHint().height()));
            test_support::spinFor(std::chrono::milliseconds(150));
            const QImage shot = test_support::saveScreenshot(window, QStringLiteral("suggestion_views_%1_%2").arg(theme, size));
            EXPECT_FALSE(test_support::isBlank(shot));
            // Three personal and one external suggestion fit within the limit of five, so all four
            // appear.
            EXPECT_EQ(section->tiles().size(), 4);

            ExternalSuggestionServices services;
            services.translate = english();
            services.coreInitialized = [] { return true; };
            services.isbnProviders = [](QStringList isbns) { return holdersOf(isbns.value(0), 1); };
            const Recommendation wish(Recommendation::Fields{
                .book = Book({.title = QStringLiteral("Dune Messiah"), .isbn = QStringLiteral("9780593098233"),
                              .publicationYear = 1969, .author = QStringLiteral("Frank Herbert")}),
                .reasons = external.reasons(),
                .source = QStringLiteral("external")});
            ExternalSuggestionSheet sheet(wish, services);
            sheet.setAutoFillBackground(true);
            sheet.setPalette(ThemeData::current().palette());
            sheet.resize(width.width(), 300);
            sheet.show();
            // The provider's answer arrives asynchronously. The sheet is measured only afterwards,
            // since the new row makes it taller than the 300 set at first.
            ASSERT_TRUE(test_support::spinUntil([&] { return sheet.availability() != nullptr; }));
            sheet.resize(width.width(), sheet.sizeHint().height());
            test_support::spinFor(std::chrono::milliseconds(50));
            test_support::saveScreenshot(sheet, QStringLiteral("external_suggestion_sheet_%1_%2").arg(theme, size));
        }
    }
    // The loop ends with the dark theme, which would otherwise stay on the application.
    useTheme(QStringLiteral("light"));
}

// --- the external suggestion sheet, against the real core in both modes ---

using test_support::CatalogBackend;
using test_support::CatalogMode;

// Every test here runs once per catalogue mode with a backend of its own, so the books it counts
// are those the sheet has added.
class ExternalSheetTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        useTheme(QStringLiteral("light"));
        _backend = std::make_unique<CatalogBackend>(GetParam());
    }

    // The sheet gets plain pointers into the fixture's backend, and the closures write to the
    // fixture's counters. Both must stay alive until a running import has finished, even if the
    // sheet itself is gone.
    ExternalSuggestionServices services() {
        ExternalSuggestionServices s;
        s.catalogue = &_backend->catalogue();
        s.collections = &_backend->collections();
        s.refreshBooks = [this] { ++refreshes; };
        s.hideExternalAfterImport = [this](const QString& key) { hidden << key; };
        s.translate = english();
        return s;
    }

    // An external suggestion for one volume. The ISBN, the series it is filed into and the ordinal
    // vary by test; the key is fixed. The cover is a local file address on purpose, to see that it
    // is not stored with the book.
    static Recommendation missingVolume(std::optional<QString> isbn, std::optional<QString> seriesId, const char* ordinal) {
        Recommendation::Fields fields{
            .book = Book({.title = QStringLiteral("Saga, volume 4"), .isbn = std::move(isbn), .publicationYear = 2012,
                          .author = QStringLiteral("B. K. Vaughan"), .coverUrl = QStringLiteral("file:///etc/hostname")}),
            .reasons = {reason("series_missing_volume", ordinal, QMap<QString, QString>{{"ordinal", ordinal}, {"series", "Saga"}})},
            .source = QStringLiteral("external"),
            .key = QStringLiteral("series:saga:4"),
            .seriesKey = std::move(seriesId)};
        return Recommendation(std::move(fields));
    }

    // Asks the backend anew on each call and waits for the answer, so the result shows the state
    // at that moment.
    QList<Book> books() { return test_support::waitFor(_backend->catalogue().getBooks()); }

    LoopbackCovers covers;
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
    int refreshes = 0;
    QStringList hidden;
};

TEST_P(ExternalSheetTest, AddsAWishFiledIntoItsSeries) {
    // The collection has to exist first, because its id is passed on as the suggestion's series
    // key.
    const Collection series = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Saga"), std::nullopt));
    ExternalSuggestionSheet sheet(missingVolume(QStringLiteral("9781607066019"), series.id(), "4"), services());
    int finished = 0;
    QObject::connect(&sheet, &ExternalSuggestionSheet::finished, [&] { ++finished; });
    // Twice in a row: one book.
    sheet.addButton()->click();
    // The button is disabled during the click itself, before any event is processed. Qt ignores
    // click() on a disabled button, so the second click starts nothing and one book results.
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    sheet.addButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished == 1; }));
    EXPECT_FALSE(sheet.busy());
    const QList<Book> all = books();
    ASSERT_EQ(all.size(), 1);
    // The book enters the catalogue as a wish: wanted, but not owned.
    EXPECT_EQ(all[0].readingStatus(), QStringLiteral("wanting"));
    EXPECT_FALSE(all[0].owned());
    EXPECT_EQ(all[0].isbn(), QStringLiteral("9781607066019"));
    EXPECT_EQ(all[0].publicationYear(), 2012);
    EXPECT_FALSE(all[0].coverUrl().has_value()) << "a local cover address from outside is never stored";
    const QList<CollectionBook> filed = test_support::waitFor(_backend->collections().getCollectionBooks(series.id()));
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed[0].bookId(), all[0].id());
    // The volume number comes from the ordinal "4" in the reason's params, turned into a number.
    EXPECT_EQ(filed[0].volumeNumber(), 4);
    EXPECT_EQ(hidden, QStringList{QStringLiteral("series:saga:4")});
    EXPECT_EQ(refreshes, 1);
}

// Without a series key the book is added but filed nowhere. The unrelated collection is there to
// show that it is left alone.
TEST_P(ExternalSheetTest, AnAuthorWorkWithoutIsbnTouchesNoCollection) {
    const Collection other = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Other"), std::nullopt));
    ExternalSuggestionSheet sheet(missingVolume(std::nullopt, std::nullopt, "x"), services());
    EXPECT_EQ(sheet.availability(), nullptr);
    // The ordinal "x" is not a number, so the result is null and not 0 or an error.
    EXPECT_EQ(ExternalSuggestionSheet::seriesOrdinal(missingVolume(std::nullopt, std::nullopt, "x")), std::nullopt);
    int finished = 0;
    QObject::connect(&sheet, &ExternalSuggestionSheet::finished, [&] { ++finished; });
    sheet.addButton()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished == 1; }));
    // The size is asserted first because the next line takes element 0.
    ASSERT_EQ(books().size(), 1);
    EXPECT_FALSE(books()[0].isbn().has_value());
    EXPECT_TRUE(test_support::waitFor(_backend->collections().getCollectionBooks(other.id())).isEmpty());
}

// The sheet is on the heap so it can be deleted right after the click, before the event loop has
// run again. The import must go on without it, and the refresh and hide callbacks must still fire.
TEST_P(ExternalSheetTest, ASheetClosedWhileAddingStillRefreshesAndHides) {
    auto* sheet = new ExternalSuggestionSheet(missingVolume(QStringLiteral("9781607066019"), std::nullopt, "4"), services());
    sheet->addButton()->click();
    delete sheet;
    // The test waits on the refresh counter, since the deleted sheet can no longer report that it
    // has finished.
    ASSERT_TRUE(test_support::spinUntil([&] { return refreshes == 1; }));
    EXPECT_EQ(hidden, QStringList{QStringLiteral("series:saga:4")});
    EXPECT_EQ(books().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ExternalSheetTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

}  // namespace
