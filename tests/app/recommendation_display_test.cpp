// The texts and icons of a suggestion's reasons, and dismissing with an undo in a snack bar.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "services/suggestion_dismissal_stores.h"
#include "state/recommendation_provider.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/recommendations/recommendation_display.h"

namespace {

using namespace recommendation_display;
using test_support::CatalogBackend;
using test_support::CatalogMode;

// The code is read as Latin-1 and the value as UTF-8, so a value may hold accented text. Leaving
// out params gives a reason with no map at all, which is not the same as an empty one.
RecommendationReason reason(const char* code, const char* value, std::optional<QMap<QString, QString>> params = std::nullopt) {
    return {QString::fromLatin1(code), QString::fromUtf8(value), std::move(params)};
}

// Each row sends one reason through every text and icon function, so a new kind of reason is
// covered by adding a row with its four expected strings.
TEST(RecommendationDisplayTest, ReasonTextsAndIcons) {
    const TranslateFn tr = test_support::english();
    struct Case {
        RecommendationReason reason;
        const char* label;
        const char* chip;
        const char* compactChip;
        const char* icon;
    };
    // The full sentence needs both entries: ordinal 3 and series The Expanse give "Volume 3 of The
    // Expanse, missing from your shelves". The reason's own value is just "3", which is what the
    // compact chip shows.
    const QMap<QString, QString> volume{{QStringLiteral("ordinal"), QStringLiteral("3")},
                                        {QStringLiteral("series"), QStringLiteral("The Expanse")}};
    // Two patterns run through the rows. The wide chip repeats the label except for same_author
    // and shared_subject, and the compact chip is the bare value except for same_author. The last
    // row is a kind without a sentence of its own: its value serves as label and chip, with the
    // label_outline icon.
    const Case cases[] = {
        {reason("same_author", "Mara Voss"), "By Mara Voss, an author you like", "Same author", "Same author", "person_outline"},
        {reason("shared_subject", "Fantasy"), "Also about Fantasy", "Fantasy", "Fantasy", "local_offer_outlined"},
        {reason("same_publisher", "Folio"), "Published by Folio, like books you enjoyed",
         "Published by Folio, like books you enjoyed", "Folio", "apartment_outlined"},
        {reason("close_period", "1965"), "From 1965, a period you read", "From 1965, a period you read", "1965",
         "schedule_outlined"},
        {reason("highly_rated", "Dune"), "Because you loved Dune", "Because you loved Dune", "Dune", "star_outline"},
        {reason("in_reading_pile", "Emma"), "Already in your reading pile", "Already in your reading pile", "Emma",
         "bookmark_border"},
        {reason("series_missing_volume", "3", volume), "Volume 3 of The Expanse, missing from your shelves",
         "Volume 3 of The Expanse, missing from your shelves", "3", "collections_bookmark_outlined"},
        {reason("author_completion", "Le Guin", QMap<QString, QString>{{QStringLiteral("author"), QStringLiteral("Le Guin")}}),
         "Another book by Le Guin", "Another book by Le Guin", "Le Guin", "person_search_outlined"},
        {reason("same_series", "Dune"), "Dune", "Dune", "Dune", "label_outline"},
    };
    for (const Case& c : cases) {
        // Names the kind in a failure message, since the rows share the same expectations.
        SCOPED_TRACE(c.reason.kind.toStdString());
        EXPECT_EQ(recommendationReasonLabel(tr, c.reason), QString::fromUtf8(c.label));
        EXPECT_EQ(recommendationReasonChipLabel(tr, c.reason, false), QString::fromUtf8(c.chip));
        EXPECT_EQ(recommendationReasonChipLabel(tr, c.reason, true), QString::fromUtf8(c.compactChip));
        EXPECT_EQ(recommendationReasonIcon(c.reason), QString::fromLatin1(c.icon));
        // same_author is the exception in the next two checks: it is spoken in its short form and
        // counts as repeating the card, while the other kinds are spoken with their full label.
        const bool author = c.reason.kind == QLatin1String("same_author");
        EXPECT_EQ(recommendationReasonSpokenLabel(tr, c.reason), author ? QStringLiteral("Same author") : QString::fromUtf8(c.label));
        EXPECT_EQ(recommendationReasonRepeatsCard(c.reason), author);
        EXPECT_EQ(recommendationReasonIsSelfDescribing(c.reason), c.reason.kind == QLatin1String("shared_subject"));
    }
    // Only a suggestion from outside gets a badge; for the library's own the function returns no
    // value rather than an empty text.
    EXPECT_EQ(recommendationSourceBadgeLabel(tr, QStringLiteral("external")), QStringLiteral("Not in your library"));
    EXPECT_FALSE(recommendationSourceBadgeLabel(tr, QStringLiteral("library")).has_value());
}

// Three books by one author over the native backend: one read, which gives the suggestions their
// basis, and two unread, which are the suggestions expected in the tests.
class RecommendationUndoTest : public ::testing::Test {
protected:
    RecommendationUndoTest() : _backend(CatalogMode::Native) {
        // Waits until the book is created and returns its id, or an empty string without one. A
        // null status leaves the reading status unset, which differs from storing an empty one.
        auto add = [&](const char* title, const char* status) {
            BookChanges b;
            b.title = QString::fromLatin1(title);
            b.author = std::optional<QString>(QStringLiteral("Frank Herbert"));
            b.owned = true;
            if (status) b.readingStatus = std::optional<QString>(QString::fromLatin1(status));
            return test_support::waitFor(_backend.catalogue().createBook(std::move(b))).id().value_or(QString());
        };
        // This id is not kept, because a read book is never expected among the suggestions.
        add("Dune", "read");
        _first = add("Dune Messiah", "to_read");
        _second = add("Children of Dune", nullptr);
        _window.resize(800, 600);
        _window.show();
    }

    // Returns null when no bar is showing or the bar has no action, so callers assert before they
    // click. The message is checked on the way, which makes each call also a check of the text.
    QPushButton* undoButton() {
        SnackBar* bar = SnackBarMessenger::of(&_window)->current();
        if (!bar || !bar->actionButton()) return nullptr;
        EXPECT_EQ(bar->message(), QStringLiteral("Suggestion hidden"));
        return bar->actionButton();
    }

    // Members are destroyed in reverse order, so the window and its snack bars go before the
    // backend.
    CatalogBackend _backend;
    QWidget _window;
    QString _first, _second;
};

// Keeps the order of the list, so comparing ids also compares ranks. A book without an id shows up
// as an empty string instead of being skipped.
QStringList idsOf(const QList<Recommendation>& list) {
    QStringList out;
    for (const Recommendation& r : list) out << r.book().id().value_or(QString());
    return out;
}

// The suggestion goes at once and comes back at its place with the undo; the store follows.
TEST_F(RecommendationUndoTest, DismissThenUndoRestoresInPlace) {
    LibraryRecommendationProvider provider({.catalogue = &_backend.catalogue()});
    test_support::waitFor(provider.loadPersonal());
    ASSERT_EQ(idsOf(provider.visiblePersonal()), (QStringList{_first, _second}));

    // The list is compared right after the call, without waiting, because hiding must not depend
    // on the store. The store is written later, hence the spin below.
    dismissRecommendationWithUndo(&_window, provider, test_support::english(), _first);
    EXPECT_EQ(idsOf(provider.visiblePersonal()), QStringList{_second});
    EXPECT_TRUE(test_support::spinUntil([&] { return RecommendationDismissalService::loadDismissed().contains(_first); }));
    QPushButton* undo = undoButton();
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    // The click restores the list at once and in the old order, not at the end; removing the id
    // from the store is again waited for.
    undo->click();
    EXPECT_EQ(idsOf(provider.visiblePersonal()), (QStringList{_first, _second}));
    EXPECT_TRUE(test_support::spinUntil([&] { return !RecommendationDismissalService::loadDismissed().contains(_first); }));

    // Curated lists share the external dismissals and are told apart by the "list:" prefix of
    // their key.
    const QString key = QStringLiteral("list:world_classics");
    dismissCuratedListWithUndo(&_window, provider, test_support::english(), key);
    EXPECT_TRUE(provider.isExternalDismissed(key));
    ASSERT_NE(undoButton(), nullptr);
    undoButton()->click();
    EXPECT_FALSE(provider.isExternalDismissed(key));

    // Here the store is read directly after the call, so the key has to be in it by the time the
    // call returns.
    dismissExternalSuggestionWithUndo(&_window, provider, test_support::english(), QStringLiteral("isbn:9780441013593"));
    EXPECT_TRUE(ExternalSuggestionDismissalService::loadDismissed().contains(QStringLiteral("isbn:9780441013593")));
}

// Only a collection imported from a curated list makes its list suggestible again.
TEST_F(RecommendationUndoTest, ForgettingACuratedListDismissal) {
    LibraryRecommendationProvider provider({.catalogue = &_backend.catalogue()});
    const QString key = QStringLiteral("list:world_classics");
    struct Case {
        const char* source;
        bool forgotten;
    };
    // The prefix alone is not enough: "curated:" names no list and forgets nothing, while
    // "curated:world_classics" matches the dismissed key "list:world_classics".
    const Case cases[] = {{"manual", false}, {"series", false}, {"favorites", false}, {"curated:", false},
                          {"curated:world_classics", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Dismissed anew for each row, so that no row depends on what the one before it left
        // behind.
        EXPECT_TRUE(test_support::waitFor(provider.dismissExternal(key)));
        Collection::Fields f;
        f.id = QStringLiteral("c1");
        f.name = QStringLiteral("Classics");
        f.source = QString::fromLatin1(c.source);
        test_support::waitFor(forgetCuratedListDismissal(provider, Collection(f)));
        // The provider's memory and the store must agree, otherwise the list would change its
        // state with the next provider.
        EXPECT_EQ(provider.isExternalDismissed(key), !c.forgotten);
        EXPECT_EQ(ExternalSuggestionDismissalService::loadDismissed().contains(key), !c.forgotten);
    }
}

}  // namespace
