// The genre chips, the shelf picker and the collection selector of the book form, over the real
// core's shelves and collections: what each reports to its owner, the shelves and collections
// made on the spot, the messages of a failure, and the edit screen saving what they chose.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCompleter>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include "catalog_backends.h"
#include "forwarding_backends.h"
#include "state/app_globals.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "config/startup_sequence.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/add_book/add_book_screen.h"
#include "services/api_service.h"
#include "services/wizard_service.h"
#include "startup_fixture_test.h"
#include "corewire/records/core_book.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/edit_book/edit_book_screen.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "services/ffi_service.h"
#include "services/genre_tag_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/book_genres.h"
#include "utils/guarded_zone.h"
#include "utils/language_constants.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_form/book_selectors.h"
#include "widgets/book_form/collection_selector.h"
#include "widgets/book_form/genre_chips_selector.h"
#include "widgets/book_form/hierarchical_tag_selector.h"
#include "widgets/book_form/removable_chip.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"

namespace {

using test_support::english;
using test_support::spinFor;
using test_support::spinUntil;

// The real shelves, failing every creation once `failCreates` is set.
class FlakyTags final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    // Throws straight from the call rather than through the returned task, because this override
    // is not itself a coroutine. The name is recorded only after the failure check, so `created`
    // lists the requests that went on to the real store.
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId) override {
        if (failCreates) throw std::runtime_error("shelf store is read-only");
        created << name;
        return _real.createTag(name, parentId);
    }

    // Read on each call, so a test can switch failure on and off while a field or a picker is
    // already open.
    bool failCreates = false;
    QStringList created;
};

// Hosts one field at a time in a shown window over a native backend. The shelf fields get `_tags`,
// the recording and failing wrapper, while the helpers below talk to the backend directly, so
// shelves made as test data neither fail nor appear in `created`.
class SelectorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _tags = std::make_unique<FlakyTags>(_backend->catalogue());
        _collections = &_backend->collections();
        _host = std::make_unique<QWidget>();
        _host->resize(720, 900);
        new QVBoxLayout(_host.get());
        _host->show();
    }

    void TearDown() override {
        // The fields hold references to the backends, so the host goes first. The short spin then
        // lets work still queued in the event loop finish while the backend is alive.
        _host.reset();
        spinFor(std::chrono::milliseconds(20));
        _backend.reset();
    }

    // Returns the same pointer for chaining. The host owns the widget from here on and deletes it
    // in TearDown, so a test must not delete it.
    template <typename W>
    W* place(W* widget) {
        _host->layout()->addWidget(widget);
        spinFor(std::chrono::milliseconds(5));
        return widget;
    }

    QList<Tag> shelves() { return test_support::waitFor(_backend->catalogue().getTags()); }
    // Compares the name exactly, letter case and blanks included, and gives the first match in the
    // core's order when several shelves share a name.
    std::optional<Tag> shelfNamed(const QString& name) {
        for (const Tag& t : shelves()) {
            if (t.name() == name) return t;
        }
        return std::nullopt;
    }
    // Goes round `_tags`, so it works even while `failCreates` is set and leaves `created`
    // untouched.
    Tag makeShelf(const QString& name, std::optional<QString> parentId = std::nullopt) {
        return test_support::waitFor(_backend->catalogue().createTag(name, parentId));
    }

    // Gives an empty string both when there is no messenger and when no message is showing, so a
    // test can simply spin until the text is non-empty.
    QString snackText(QWidget* context) {
        SnackBarMessenger* messenger = SnackBarMessenger::of(context);
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }

    // Reads the tooltips, which carry the whole reference such as "A > B", since the label of a
    // chip may show a shortened path.
    static QStringList chipTexts(QWidget* field) {
        QStringList texts;
        for (RemovableChip* chip : field->findChildren<RemovableChip*>()) texts << chip->toolTip();
        return texts;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FlakyTags> _tags;
    // Not owned: points into `_backend` and is dead once TearDown has reset it.
    CollectionsBackend* _collections = nullptr;
    std::unique_ptr<QWidget> _host;
    // One entry per call of the owner's callback, so `size()` counts the reports and `last()` is
    // the newest list.
    QList<QStringList> _reported;
};

// ---- Genre chips

TEST_F(SelectorsTest, ChoosingASubGenreBuildsItsChainUnderTheGenreRoot) {
    // The callback only records the list and never hands it back, so the field sees a new
    // selection only when the test calls `setSelectedTags` itself.
    GenreChipsSelector* field = place(new GenreChipsSelector(
        *_tags, english(), TranslationService::lookupByLocale(), {QStringLiteral("Fiction > Romance")},
        [this](const QStringList& list) { _reported << list; }, _host.get()));
    // A full path never stands for a genre.
    EXPECT_FALSE(field->chip(QStringLiteral("genre_novel"))->isChecked());
    // A sub-genre has no chip until its genre, or one of its sub-genres, is among the selected
    // names.
    EXPECT_EQ(field->chip(QStringLiteral("genre_romance")), nullptr);

    // Started without waiting, so the state between the click and the finished shelves can be
    // checked on the next lines, before the event loop runs again.
    zone::spawn(field->_toggle(BookGenre(QStringLiteral("genre_romance"))));
    EXPECT_EQ(field->pendingGenreKey(), QStringLiteral("genre_romance"));
    // While one genre is pending the other chips are disabled too, which keeps a second chain from
    // starting beside the first.
    EXPECT_FALSE(field->chip(QStringLiteral("genre_novel"))->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !_reported.isEmpty(); }));
    // Only the leaf's name is appended. The shelves created above it are not reported, and the
    // entry that was there before stays in front.
    EXPECT_EQ(_reported.last(), (QStringList{QStringLiteral("Fiction > Romance"), QStringLiteral("Romance")}));

    // The chain is three shelves deep, root, novel, romance, and the checks below follow it
    // upwards by parent id: the root has none, and each of the others names the one above.
    const std::optional<Tag> root = shelfNamed(english()(QStringLiteral("genre_root")));
    const std::optional<Tag> novel = shelfNamed(english()(QStringLiteral("genre_novel")));
    const std::optional<Tag> romance = shelfNamed(QStringLiteral("Romance"));
    ASSERT_TRUE(root && novel && romance);
    EXPECT_FALSE(root->parentId().has_value());
    EXPECT_EQ(novel->parentId(), root->id());
    EXPECT_EQ(romance->parentId(), novel->id());

    // The owner keeps the list; the chips follow it.
    field->setSelectedTags(_reported.last());
    EXPECT_FALSE(field->pendingGenreKey().has_value());
    EXPECT_TRUE(field->chip(QStringLiteral("genre_romance"))->isChecked());
    // A chosen sub-genre does not check its parent genre, but it is enough to keep the refine row
    // with the sub-genre chips visible.
    EXPECT_FALSE(field->chip(QStringLiteral("genre_novel"))->isChecked());
    EXPECT_TRUE(field->findChild<QLabel*>(QStringLiteral("genreRefine"))->isVisibleTo(field));

    // Chosen again while the shelf exists: nothing new, no second copy of the name.
    _tags->created.clear();
    zone::spawn(field->_toggle(BookGenre(QStringLiteral("genre_novel"))));
    ASSERT_TRUE(spinUntil([&] { return _reported.size() == 2; }));
    EXPECT_TRUE(_tags->created.isEmpty());
    // The genre's own name joins the list exactly once, although its shelf was made earlier, as a
    // step on the way to the sub-genre.
    EXPECT_EQ(_reported.last().count(novel->name()), 1);
}

// Unchoosing compares names without regard to letter case or outer blanks, and in every language.
// From the five subjects the genre takes " fiction ", the French name and "Romance", leaving
// "Kept" and the full path, which never counts as a genre name.
TEST_F(SelectorsTest, UnchoosingATopGenreDropsItsNamesInEveryLanguageAndItsSubGenres) {
    const TranslateByLocaleFn byLocale = TranslationService::lookupByLocale();
    // Looked up in the translations rather than written out, so the test keeps working when the
    // French wording changes.
    const QString frenchNovel = byLocale(QStringLiteral("fr"), QStringLiteral("genre_novel"));
    const QStringList subjects{QStringLiteral("Kept"), QStringLiteral(" fiction "), frenchNovel, QStringLiteral("Romance"),
                               QStringLiteral("Fiction > Romance")};
    GenreChipsSelector* field = place(new GenreChipsSelector(*_tags, english(), byLocale, subjects,
                                                             [this](const QStringList& l) { _reported << l; }, _host.get()));
    ASSERT_TRUE(field->chip(QStringLiteral("genre_novel"))->isChecked());
    ASSERT_TRUE(field->chip(QStringLiteral("genre_romance"))->isChecked());

    // A sub-genre alone takes only its own names.
    zone::spawn(field->_toggle(BookGenre(QStringLiteral("genre_romance"))));
    // No spinning is needed here: unchoosing asks nothing of the shelves, so the report has
    // already been made when `spawn` returns.
    ASSERT_EQ(_reported.size(), 1);
    EXPECT_EQ(_reported.last(), (QStringList{QStringLiteral("Kept"), QStringLiteral(" fiction "), frenchNovel,
                                             QStringLiteral("Fiction > Romance")}));
    // Restores all five subjects, so the second case starts from the full list and not from the
    // one without "Romance".
    field->setSelectedTags(subjects);
    zone::spawn(field->_toggle(BookGenre(QStringLiteral("genre_novel"))));
    ASSERT_EQ(_reported.size(), 2);
    EXPECT_EQ(_reported.last(), (QStringList{QStringLiteral("Kept"), QStringLiteral("Fiction > Romance")}));
    // Neither case created a shelf; unchoosing only shortens the list of names and leaves the
    // shelves alone.
    EXPECT_TRUE(_tags->created.isEmpty());
}

TEST_F(SelectorsTest, AFailedChainShowsTheShelfErrorAndChangesNothing) {
    // The very first shelf the chain has to create throws, so the field must recover without any
    // name to report.
    _tags->failCreates = true;
    GenreChipsSelector* field = place(new GenreChipsSelector(*_tags, english(), TranslationService::lookupByLocale(), {},
                                                             [this](const QStringList& l) { _reported << l; }, _host.get()));
    field->chip(QStringLiteral("genre_biography"))->click();
    ASSERT_TRUE(spinUntil([&] { return !snackText(field).isEmpty(); }));
    // The message is the translated general text, not the text of the exception, unlike the shelf
    // picker, which shows the exception's own words.
    EXPECT_EQ(snackText(field), english()(QStringLiteral("tag_creation_error")));
    EXPECT_EQ(SnackBarMessenger::of(field)->current()->kind(), SnackBar::Kind::Error);
    EXPECT_TRUE(_reported.isEmpty());
    // The pending mark has to be cleared on the failure path as well, otherwise the chips would
    // stay disabled and the genre could not be tried again.
    EXPECT_FALSE(field->pendingGenreKey().has_value());
    EXPECT_TRUE(field->chip(QStringLiteral("genre_biography"))->isEnabled());
}

// Shows the two ways a chain resolves. A leaf that already exists is returned wherever it sits,
// even under another parent than the chain names; otherwise the existing part of the chain is
// reused and only the missing steps are created.
TEST(GenreTagServiceTest, AnExistingLeafAnywhereIsReusedAndAStrayOneIsNot) {
    english();
    test_support::CatalogBackend backend(test_support::CatalogMode::Native);
    CatalogueBackend& tags = backend.catalogue();
    const Tag elsewhere = test_support::waitFor(tags.createTag(QStringLiteral("Elsewhere"), std::nullopt));
    // The name differs from the requested "Poetry" in letter case and outer blanks, and its parent
    // is not "Genres"; it must be found all the same.
    const Tag poetry = test_support::waitFor(tags.createTag(QStringLiteral(" poetry "), elsewhere.id()));
    GenreTagService service(tags);
    EXPECT_EQ(test_support::waitFor(service.resolveShelfChain({QStringLiteral("Genres"), QStringLiteral("Poetry")})).id(), poetry.id());
    // Counted after the first call, so whatever that call did to the shelves cannot blur the
    // difference measured below.
    const int before = int(test_support::waitFor(tags.getTags()).size());
    const Tag leaf = test_support::waitFor(service.resolveShelfChain({QStringLiteral("Elsewhere"), QStringLiteral("Odes"), QStringLiteral("Sapphic")}));
    const QList<Tag> after = test_support::waitFor(tags.getTags());
    // "Elsewhere" exists and is reused, while "Odes" and "Sapphic" are missing, which makes
    // exactly two new shelves.
    EXPECT_EQ(after.size(), before + 2);
    EXPECT_EQ(leaf.name(), QStringLiteral("Sapphic"));
    const auto odes = std::find_if(after.begin(), after.end(), [](const Tag& t) { return t.name() == QStringLiteral("Odes"); });
    ASSERT_NE(odes, after.end());
    EXPECT_EQ(odes->parentId(), elsewhere.id());
    EXPECT_EQ(leaf.parentId(), odes->id());
}

// ---- Shelf field

TEST(HierarchicalTagSelectorRules, TheChipShowsAShortenedPath) {
    // At most the last two steps of a path are shown, and an ellipsis stands for all that is cut:
    // "A > B" stays whole, while both "A > B > C" and "A > B > C > D" keep two names after the
    // ellipsis.
    const std::pair<const char*, const char*> cases[] = {
        {"Plain", "Plain"},
        {"A > B", "A \u203A B"},
        {"A > B > C", "\u2026 \u203A B \u203A C"},
        {"A > B > C > D", "\u2026 \u203A C \u203A D"},
    };
    for (const auto& [reference, shown] : cases) {
        // The expected texts hold characters outside ASCII, so both sides are read as UTF-8. The
        // reference is streamed to tell which pair failed.
        EXPECT_EQ(HierarchicalTagSelector::_displayPath(QString::fromUtf8(reference)), QString::fromUtf8(shown)) << reference;
    }
}

TEST_F(SelectorsTest, ChipsAreRemovedOneAtATime) {
    // The list holds "A > B" twice on purpose, to show what happens to the other copy when one is
    // removed.
    HierarchicalTagSelector* field = place(new HierarchicalTagSelector(
        *_tags, english(), {QStringLiteral("A > B"), QStringLiteral("Plain"), QStringLiteral("A > B")},
        [this](const QStringList& l) { _reported << l; }, _host.get()));
    const QList<RemovableChip*> chips = field->findChildren<RemovableChip*>();
    ASSERT_EQ(chips.size(), 3);
    // A reference with a path gets the sub-shelf icon and a plain name the bookmark.
    EXPECT_EQ(chips[0]->findChild<QLabel*>(QStringLiteral("chipIcon"))->property("iconName"),
              QStringLiteral("subdirectory_arrow_right"));
    EXPECT_EQ(chips[1]->findChild<QLabel*>(QStringLiteral("chipIcon"))->property("iconName"), QStringLiteral("bookmark"));
    chips[2]->removeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !_reported.isEmpty(); }));
    // Removal goes by value and takes the first equal entry only. Clicking the third chip of "A >
    // B", "Plain", "A > B" therefore leaves "Plain", "A > B", and the second copy survives.
    EXPECT_EQ(_reported.last(), (QStringList{QStringLiteral("Plain"), QStringLiteral("A > B")}));
    // The callback hands nothing back, so this also shows that the field redraws its chips from
    // its own list without waiting for its owner.
    EXPECT_EQ(chipTexts(field), _reported.last());
}

TEST_F(SelectorsTest, ThePickerTicksCreatesAndAnswersInShelfOrder) {
    // Creation order matters to the final answer: "Fiction" with "Science fiction" under it, then
    // "Essays" as a second root.
    const Tag fiction = makeShelf(QStringLiteral("Fiction"));
    const Tag sf = makeShelf(QStringLiteral("Science fiction"), fiction.id());
    const Tag essays = makeShelf(QStringLiteral("Essays"));
    HierarchicalTagSelector* field = place(new HierarchicalTagSelector(
        *_tags, english(), {QStringLiteral("Science fiction"), QStringLiteral("Loose name")},
        [this](const QStringList& l) { _reported << l; }, _host.get()));
    field->findChild<QPushButton*>(QStringLiteral("addShelfChip"))->click();
    ASSERT_TRUE(spinUntil([&] { return field->openSheet() != nullptr; }));
    ShelfPickerSheet* sheet = field->openSheet();
    // On opening, the names of the field are turned into shelf ids. "Science fiction" finds its
    // shelf, while "Loose name" matches none and so has no tick.
    EXPECT_EQ(sheet->selectedIds(), QStringList{sf.id()});
    EXPECT_EQ(sheet->countBadge()->text(), QStringLiteral("1 ") + english()(QStringLiteral("shelves_selected")));

    // Search narrows the tree to the match and the root above it.
    sheet->searchInput()->setText(QStringLiteral("  SCIENCE"));
    // The query follows the typed text only after the event loop has run, so the tree must not be
    // checked directly after `setText`.
    ASSERT_TRUE(spinUntil([&] { return !sheet->searchQuery().isEmpty(); }));
    // The query loses its outer blanks but keeps its letter case; the comparison with shelf names
    // is what ignores case.
    EXPECT_EQ(sheet->searchQuery(), QStringLiteral("SCIENCE"));
    ASSERT_NE(sheet->treeView()->itemFor(sf.id()), nullptr);
    // "Fiction" does not match by itself. It stays, unfolded, because the match lies beneath it.
    EXPECT_TRUE(sheet->treeView()->itemFor(fiction.id())->isExpanded());
    EXPECT_EQ(sheet->treeView()->itemFor(essays.id()), nullptr);
    sheet->searchInput()->setText(QStringLiteral("zzz"));
    ASSERT_TRUE(spinUntil([&] { return sheet->searchQuery() == QStringLiteral("zzz"); }));
    EXPECT_EQ(sheet->treeView()->message(), english()(QStringLiteral("no_shelves_match")));
    // A text of blanks trims down to an empty query, which means no search at all, and the whole
    // tree comes back.
    sheet->searchInput()->setText(QStringLiteral("   "));
    ASSERT_TRUE(spinUntil([&] { return sheet->searchQuery().isEmpty(); }));
    EXPECT_NE(sheet->treeView()->itemFor(essays.id()), nullptr);

    // Ticking through the tree row, unticking, and a new shelf under a parent.
    QTreeWidgetItem* essaysRow = sheet->treeView()->itemFor(essays.id());
    // Emitting the tree's own signal stands in for a mouse click. The tap reaches the sheet later
    // through the event loop, hence the wait for the second id.
    emit sheet->treeView()->tree()->itemClicked(essaysRow, 0);
    ASSERT_TRUE(spinUntil([&] { return sheet->selectedIds().size() == 2; }));
    // Takes "Essays" off again and adds "Fiction", so the ticks are now "Science fiction" followed
    // by "Fiction", the reverse of the shelf order expected at the end.
    sheet->_toggleTag(essays);
    sheet->_toggleTag(fiction);
    sheet->_setCreateFormShown(true);
    sheet->_setSelectedParent(fiction);
    sheet->nameInput()->setText(QStringLiteral("  Poetry "));
    sheet->createButton()->click();
    // Waits for the list as well as the flag: `isCreating()` alone would also be false if the
    // creation had never begun. The three shelves made above and the new one give four.
    ASSERT_TRUE(spinUntil([&] { return !sheet->isCreating() && sheet->tags().size() == 4; }));
    EXPECT_EQ(_tags->created, QStringList{QStringLiteral("Poetry")});
    const Tag poetry = sheet->tags().last();
    EXPECT_EQ(poetry.parentId(), fiction.id());
    // A new shelf is ticked at once, without a click on its row.
    EXPECT_TRUE(sheet->selectedIds().contains(poetry.id()));
    // Success resets the whole form: the name, the chosen parent and the form's visibility, so the
    // next shelf does not inherit this parent by accident.
    EXPECT_TRUE(sheet->nameInput()->text().isEmpty());
    EXPECT_FALSE(sheet->selectedParent().has_value());
    EXPECT_FALSE(sheet->createFormShown());
    // Shelves read from the core carry no path: a full path is the name alone.
    EXPECT_EQ(snackText(sheet), QStringLiteral("Poetry"));
    // A blank name creates nothing.
    sheet->nameInput()->setText(QStringLiteral("   "));
    // Called directly because a blank name leaves no visible sign to wait for; waiting for the
    // task proves the attempt is over before the count is checked.
    test_support::waitFor(sheet->_createNewTag());
    EXPECT_EQ(_tags->created.size(), 1);

    sheet->doneButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !_reported.isEmpty(); }));
    // The loose name is not a shelf's path: the answer, rebuilt from the shelves, drops it.
    EXPECT_EQ(_reported.last(), (QStringList{QStringLiteral("Fiction"), QStringLiteral("Science fiction"),
                                             QStringLiteral("Poetry")}));
    EXPECT_EQ(field->currentSelection(), _reported.last());
    ASSERT_TRUE(spinUntil([&] { return field->openSheet() == nullptr; }));

    // Closed without done: nothing changes.
    zone::spawn(field->_showShelfPicker());
    ASSERT_TRUE(spinUntil([&] { return field->openSheet() != nullptr; }));
    field->openSheet()->findChild<QToolButton*>(QStringLiteral("sheetClose"))->click();
    ASSERT_TRUE(spinUntil([&] { return field->openSheet() == nullptr; }));
    // Gives a late report time to arrive, since the count below would prove little if it were read
    // right after the sheet closed.
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(_reported.size(), 1);
}

TEST_F(SelectorsTest, AnEmptyTreeStillCreatesAndAFailedCreationKeepsTheForm) {
    HierarchicalTagSelector* field = place(new HierarchicalTagSelector(*_tags, english(), {},
                                                                       [this](const QStringList& l) { _reported << l; },
                                                                       _host.get()));
    zone::spawn(field->_showShelfPicker());
    ASSERT_TRUE(spinUntil([&] { return field->openSheet() != nullptr; }));
    ShelfPickerSheet* sheet = field->openSheet();
    // With no shelves the sheet shows its empty state, and with nothing ticked it hides the count
    // instead of showing a zero.
    EXPECT_TRUE(sheet->emptyState()->isVisibleTo(sheet));
    EXPECT_FALSE(sheet->countBadge()->isVisibleTo(sheet));

    _tags->failCreates = true;
    sheet->_setCreateFormShown(true);
    sheet->nameInput()->setText(QStringLiteral("Desk"));
    // Waiting for the task returns normally although the store throws: the sheet catches the
    // failure and turns it into a message.
    test_support::waitFor(sheet->_createNewTag());
    EXPECT_EQ(snackText(sheet), QStringLiteral("shelf store is read-only"));
    EXPECT_EQ(SnackBarMessenger::of(sheet)->current()->kind(), SnackBar::Kind::Error);
    // The typed name and the open form survive the failure, which is what lets the second attempt
    // below succeed without typing anything again.
    EXPECT_EQ(sheet->nameInput()->text(), QStringLiteral("Desk"));
    EXPECT_TRUE(sheet->createFormShown());
    EXPECT_FALSE(sheet->isCreating());

    _tags->failCreates = false;
    test_support::waitFor(sheet->_createNewTag());
    EXPECT_FALSE(sheet->emptyState()->isVisibleTo(sheet));
    // The first shelf of all must replace the empty state with a tree that has its row.
    EXPECT_NE(sheet->treeView()->itemFor(sheet->tags().first().id()), nullptr);
    sheet->doneButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !_reported.isEmpty(); }));
    EXPECT_EQ(_reported.last(), QStringList{QStringLiteral("Desk")});
}

TEST(ShelfPickerTreeTest, TheTreeFoldsByIdSearchesUnfoldedAndTheFlatListIgnoresTheSearch) {
    auto tag = [](const char* id, const char* name, std::optional<QString> parent) {
        return Tag({.id = QString::fromLatin1(id), .name = QString::fromLatin1(name), .parentId = parent});
    };
    // The shelf "d" names a parent that is not in the list. It is neither a root nor below one, so
    // the tree leaves it out, while the flat list at the end of the test shows it.
    const QList<Tag> tags{tag("a", "Fiction", std::nullopt), tag("b", "Space opera", QStringLiteral("a")),
                          tag("c", "Essays", std::nullopt), tag("d", "Stray", QStringLiteral("gone"))};
    ShelfPickerTree view(english());
    QList<Tag> tapped;
    QObject::connect(&view, &ShelfPickerTree::tapped, [&](const Tag& t) { tapped << t; });
    // The arguments are the shelves, the ticked ids and the search, where no value means no
    // search.
    view.setInputs(tags, {QStringLiteral("b")}, std::nullopt);
    EXPECT_EQ(view.itemFor(QStringLiteral("d")), nullptr);
    ASSERT_NE(view.itemFor(QStringLiteral("a")), nullptr);
    // A ticked shelf below does not unfold its parent; "b" is ticked and "a" still starts folded.
    EXPECT_FALSE(view.itemFor(QStringLiteral("a"))->isExpanded());
    view.itemFor(QStringLiteral("a"))->setExpanded(true);
    view.setInputs(tags, {}, std::nullopt);
    // New inputs keep the unfolded state, which is remembered by shelf id and not by tree item.
    // The row is fetched anew after each call for the same reason: an item from before may be
    // gone.
    EXPECT_TRUE(view.itemFor(QStringLiteral("a"))->isExpanded());

    // Searching unfolds the way to a match and hides the rest; folding then changes nothing.
    view.itemFor(QStringLiteral("a"))->setExpanded(false);
    view.setInputs(tags, {}, QStringLiteral("OPERA"));
    EXPECT_TRUE(view.itemFor(QStringLiteral("a"))->isExpanded());
    EXPECT_EQ(view.itemFor(QStringLiteral("c")), nullptr);
    // During a search a fold is undone at once and is not remembered.
    view.itemFor(QStringLiteral("a"))->setExpanded(false);
    EXPECT_TRUE(view.itemFor(QStringLiteral("a"))->isExpanded());
    view.setInputs(tags, {}, std::nullopt);
    // The folding from before the search returns: "a" was folded on purpose ahead of it, and
    // neither the unfolding by the search nor the attempt to fold it left a trace.
    EXPECT_FALSE(view.itemFor(QStringLiteral("a"))->isExpanded());
    view.setInputs(tags, {}, QStringLiteral("nothing like it"));
    EXPECT_EQ(view.message(), english()(QStringLiteral("no_shelves_match")));

    view.setInputs(tags, {}, std::nullopt);
    emit view.tree()->itemClicked(view.itemFor(QStringLiteral("c")), 0);
    // The tap is passed on through the event loop and not from within the click, so it is not
    // there yet when the emit returns.
    ASSERT_TRUE(spinUntil([&] { return !tapped.isEmpty(); }));
    EXPECT_EQ(tapped.last().id(), QStringLiteral("c"));

    // With the stray shelf alone there is no root to draw, and the message is the one for having
    // no shelves, not the one for a search without matches.
    view.setInputs({tags.last()}, {}, std::nullopt);
    EXPECT_EQ(view.message(), english()(QStringLiteral("no_shelves_yet")));

    // Sub-shelves switched off: every shelf on one level, whatever the search.
    const bool saved = hierarchicalTagsEnabled;
    hierarchicalTagsEnabled = false;
    view.setInputs(tags, {}, QStringLiteral("nothing like it"));
    EXPECT_TRUE(view.message().isEmpty());
    // Four rows at the top level: both roots, the child and the stray shelf, although the search
    // text matches none of them.
    EXPECT_EQ(view.tree()->topLevelItemCount(), 4);
    hierarchicalTagsEnabled = saved;
}

// ---- Collections

TEST_F(SelectorsTest, CollectionsAreSuggestedAddedCreatedAndRemoved) {
    // The two names differ in the letter case of "reads", so one search text must find both
    // without regard to case.
    const Collection summer = test_support::waitFor(_collections->createCollection(QStringLiteral("Summer reads"), std::nullopt));
    const Collection winter = test_support::waitFor(_collections->createCollection(QStringLiteral("Winter Reads"), std::nullopt));
    // One entry per report, as with `_reported`, but holding whole collections.
    QList<QList<Collection>> reported;
    auto ids = [](const QList<Collection>& list) {
        QStringList out;
        for (const Collection& c : list) out << c.id();
        return out;
    };
    CollectionSelector* field = place(new CollectionSelector(*_collections, english(), {},
                                                             [&](const QList<Collection>& l) { reported << l; }, _host.get()));
    // An empty text suggests nothing rather than everything.
    EXPECT_TRUE(test_support::waitFor(field->_suggestionsFor(QString())).isEmpty());
    EXPECT_EQ(ids(test_support::waitFor(field->_suggestionsFor(QStringLiteral("READS")))), (QStringList{summer.id(), winter.id()}));

    // Typed in other letter case and entered: the existing collection, none created.
    field->input()->setFocus();
    QTest::keyClicks(field->input(), QStringLiteral("summer READS"));
    // Only one of the two collections contains the whole typed text, so a single suggestion shows
    // that the typing has been taken up.
    ASSERT_TRUE(spinUntil([&] { return field->suggestions().size() == 1; }));
    // Sets the text once more, so that what is entered is exactly this, whatever typing and
    // completion left in the line.
    field->input()->setText(QStringLiteral("summer READS"));
    test_support::waitFor(field->_addFromText());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(ids(reported.last()), QStringList{summer.id()});
    EXPECT_TRUE(field->input()->text().isEmpty());
    // Still two collections: the name was matched without regard to case instead of making a third
    // one.
    EXPECT_EQ(test_support::waitFor(_collections->getCollections()).size(), 2);
    // Selected collections are no longer suggested.
    EXPECT_EQ(ids(test_support::waitFor(field->_suggestionsFor(QStringLiteral("reads")))), QStringList{winter.id()});

    // Already selected: nothing, and the text stays.
    field->input()->setText(QStringLiteral("Summer reads"));
    test_support::waitFor(field->_addFromText());
    EXPECT_EQ(reported.size(), 1);
    // The line is cleared only when something was added, so text that remains tells the user the
    // entry had no effect.
    EXPECT_EQ(field->input()->text(), QStringLiteral("Summer reads"));

    // A new name, blanks trimmed, through the add button.
    field->input()->setText(QStringLiteral("  Holiday list "));
    field->addButton()->click();
    ASSERT_TRUE(spinUntil([&] { return reported.size() == 2; }));
    // Holds the earlier collection and then the new one, whose name has lost its outer blanks.
    ASSERT_EQ(reported.last().size(), 2);
    EXPECT_EQ(reported.last().last().name(), QStringLiteral("Holiday list"));
    field->input()->setText(QStringLiteral("   "));
    test_support::waitFor(field->_addFromText());
    EXPECT_EQ(reported.size(), 2);

    // The close control of a chip.
    field->findChildren<RemovableChip*>().first()->removeButton()->click();
    ASSERT_TRUE(spinUntil([&] { return reported.size() == 3; }));
    // The first chip was the summer collection. What remains is the one created through the
    // button, whose id is known only from the second report.
    EXPECT_EQ(ids(reported.last()), QStringList{reported[1].last().id()});

    // A suggestion chosen from the list.
    field->input()->clear();
    QTest::keyClicks(field->input(), QStringLiteral("wint"));
    ASSERT_TRUE(spinUntil([&] { return ids(field->suggestions()) == QStringList{winter.id()}; }));
    // With an empty prefix the completion model lists all it holds, so row 0 is the single winter
    // suggestion, however the completer would have filtered it.
    field->completer()->setCompletionPrefix(QString());
    emit field->completer()->activated(field->completer()->completionModel()->index(0, 0));
    ASSERT_TRUE(spinUntil([&] { return reported.size() == 4; }));
    EXPECT_EQ(reported.last().last().id(), winter.id());
    EXPECT_TRUE(field->input()->text().isEmpty());

    // An owner's new list replaces the chips, even one equal to what they show.
    field->setSelectedCollections({summer, winter});
    EXPECT_EQ(field->findChildren<RemovableChip*>().size(), 2);
    // Hands the field its own list. Replacing the chips must not lose the entries when the new
    // list is the present one.
    field->setSelectedCollections(field->currentSelection());
    EXPECT_EQ(ids(field->currentSelection()), (QStringList{summer.id(), winter.id()}));
    field->_removeCollection(summer);
    // No spinning here: called directly, the removal reports before it returns.
    EXPECT_EQ(ids(reported.last()), QStringList{winter.id()});
}

// ---- Through the edit screen

class QuietNavigator final : public ShellNavigator {
public:
    // A fixed location and answers that come at once keep the screen from leaving the test; `push`
    // finishes immediately with an empty value, so nothing waits for a page that was never opened.
    QString location() const override { return QStringLiteral("/books/x/edit"); }
    void go(const QString&) override {}
    QCoro::Task<QVariant> push(const QString&, const QVariant&) override { co_return QVariant(); }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override { ++popped; }
    int popped = 0;
};

// Builds the real edit screen round the same fields. Its parts refer to one another, and the order
// of the fields below destroys the screen first, then the theme, its store and the folder that
// holds the file.
class SelectorsEditScreenTest : public SelectorsTest {
protected:
    void SetUp() override {
        // Must come first, because the backend and `_tags` that `open` hands to the screen are
        // made there.
        SelectorsTest::SetUp();
        // The preferences live in a temporary folder, so a theme chosen by a test does not reach
        // the user's own settings.
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }

    void TearDown() override {
        // The screen uses the backend, the theme and the navigator, so it has to be gone before
        // the base class takes the backend down.
        _screen.reset();
        // The theme applies to the whole application and would otherwise carry over from the
        // screenshots into later tests.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        SelectorsTest::TearDown();
    }

    // The returned reference is valid only until the next call or TearDown, because each call
    // replaces the screen.
    EditBookScreen& open(const QString& id) {
        _screen.reset();
        EditBookScreen::Dependencies d;
        d.catalogue = &_backend->catalogue();
        d.collections = &_backend->collections();
        d.theme = _theme.get();
        d.bookRefresh = &_refresh;
        d.navigator = &_navigator;
        d.translate = english();
        // A fixed camera answer and a fixed day keep the form independent of the machine and the
        // clock.
        d.cameraAvailable = false;
        d.today = [] { return QDate(2026, 6, 15); };
        // The screen creates its three fields through these factories. The genre and shelf fields
        // work through `_tags`, while the screen itself loads and saves the book on the backend
        // directly.
        d.neighbours.genreSelector = book_selectors::genreSelector(*_tags, english(), TranslationService::lookupByLocale());
        d.neighbours.shelfSelector = book_selectors::shelfSelector(*_tags, english());
        d.neighbours.collectionSelector = book_selectors::collectionSelector(*_collections, english());
        _screen = std::make_unique<EditBookScreen>(test_support::waitFor(_backend->catalogue().getBook(id)), std::move(d));
        // Tall enough to lay out much of the form without scrolling; the keyboard test makes it
        // smaller again.
        _screen->resize(720, 2200);
        _screen->show();
        // An EXPECT and not an ASSERT, because a failing ASSERT returns without a value and this
        // function must return the screen.
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsDone(); }));
        spinFor(std::chrono::milliseconds(20));
        return *_screen;
    }

    QTemporaryDir _dir;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    QuietNavigator _navigator;
    std::unique_ptr<EditBookScreen> _screen;
};

TEST_F(SelectorsEditScreenTest, ChosenShelvesAndCollectionsAreSavedWithTheBook) {
    const Tag desk = makeShelf(QStringLiteral("Desk"));
    const Collection summer = test_support::waitFor(_collections->createCollection(QStringLiteral("Summer reads"), std::nullopt));
    // Created with one subject already in place, to see whether the picker keeps it.
    const QString id = *test_support::waitFor(_backend->catalogue().createBook(BookChanges::fromFormMap(QJsonObject{{"title", "Dune"}, {"subjects", QJsonArray{"Kept"}}}))).id();
    EditBookScreen& screen = open(id);
    auto* genres = screen.findChild<GenreChipsSelector*>();
    auto* shelves = screen.findChild<HierarchicalTagSelector*>();
    auto* collections = screen.findChild<CollectionSelector*>();
    ASSERT_TRUE(genres && shelves && collections);

    zone::spawn(shelves->_showShelfPicker());
    ASSERT_TRUE(spinUntil([&] { return shelves->openSheet() != nullptr; }));
    ShelfPickerSheet* sheet = shelves->openSheet();
    sheet->_toggleTag(desk);
    sheet->doneButton()->click();
    ASSERT_TRUE(spinUntil([&] { return shelves->currentSelection().contains(QStringLiteral("Desk")); }));
    // The book's own subject is a shelf of the core too: it stays ticked, in shelf-list order.
    EXPECT_EQ(shelves->currentSelection(), (QStringList{QStringLiteral("Desk"), QStringLiteral("Kept")}));

    // A genre chosen shows in the shelf field at once.
    genres->chip(QStringLiteral("genre_biography"))->click();
    // Holds the English name of `genre_biography`, which is also the name of its shelf and the
    // text expected in the field and in the saved book.
    const QString poetry = english()(QStringLiteral("genre_biography"));
    // The two fields do not know each other. The genre's report goes to the screen, and the screen
    // passes the new list on to the shelf field.
    ASSERT_TRUE(spinUntil([&] { return shelves->currentSelection().contains(poetry); }));
    EXPECT_TRUE(genres->chip(QStringLiteral("genre_biography"))->isChecked());
    EXPECT_EQ(chipTexts(shelves), (QStringList{QStringLiteral("Desk"), QStringLiteral("Kept"), poetry}));

    // Lower case on purpose: the existing collection must be found, and its id is compared at the
    // end.
    collections->input()->setText(QStringLiteral("summer reads"));
    // Waits until the collection is selected; a save started earlier could miss it.
    test_support::waitFor(collections->_addFromText());
    test_support::waitFor(screen.saveBook());
    spinFor(std::chrono::milliseconds(20));

    // Read again from the catalogue, so the checks concern what was stored and not what the fields
    // still show.
    const Book saved = test_support::waitFor(_backend->catalogue().getBook(id));
    ASSERT_TRUE(saved.subjects().has_value());
    EXPECT_EQ(*saved.subjects(), (QStringList{QStringLiteral("Desk"), QStringLiteral("Kept"), poetry}));
    const QList<Collection> in = test_support::waitFor(_collections->getBookCollections(id));
    ASSERT_EQ(in.size(), 1);
    EXPECT_EQ(in.first().id(), summer.id());
}

TEST_F(SelectorsEditScreenTest, ChoosingAGenreByKeyboardKeepsTheFocusOnItsChipAndThePageWhereItIs) {
    const QString id = *test_support::waitFor(_backend->catalogue().createBook(BookChanges::fromFormMap(QJsonObject{{"title", "Dune"}}))).id();
    EditBookScreen& screen = open(id);
    // `open` makes the screen tall, so it is lowered here to make the page scroll.
    screen.resize(720, 600);
    // A widget has the keyboard focus only in the active window, so without this every focus check
    // below would fail.
    QApplication::setActiveWindow(&screen);
    ASSERT_TRUE(spinUntil([&] { return screen.isActiveWindow(); }));
    auto* genres = screen.findChild<GenreChipsSelector*>();
    ASSERT_NE(genres, nullptr);
    // A genre with sub-genres: choosing it adds the refine row under the chips.
    QString key;
    // Takes the first genre that has sub-genres from the real list, so the test does not depend on
    // a particular one.
    for (const BookGenre& g : book_genres::bookGenres()) {
        if (!g.subGenres().empty()) {
            key = g.key();
            break;
        }
    }
    ASSERT_FALSE(key.isEmpty());
    QScrollArea* page = nullptr;
    // Climbs from the field to the nearest scroll area above it; the loop ends as soon as one is
    // found or the parents run out.
    for (QWidget* w = genres->parentWidget(); w && !page; w = w->parentWidget()) page = qobject_cast<QScrollArea*>(w);
    ASSERT_NE(page, nullptr);
    page->ensureWidgetVisible(genres->chip(key));
    spinFor(std::chrono::milliseconds(20));
    const int scrolled = page->verticalScrollBar()->value();
    // Without a scrolled page the last check would mean nothing, as a jump back to the top would
    // leave the value at 0 too.
    ASSERT_GT(scrolled, 0) << "the chips sit below the first screen";
    genres->chip(key)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(genres->chip(key)->hasFocus());

    // Settled once its shelf is among the book's shelves (the chip itself checks at once).
    auto* shelves = screen.findChild<HierarchicalTagSelector*>();
    ASSERT_NE(shelves, nullptr);
    // Space is the key that presses a focused button, so the genre is chosen without a mouse click
    // that could move the focus.
    QTest::keyClick(genres->chip(key), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] {
        return shelves->currentSelection().contains(english()(key)) && !genres->pendingGenreKey();
    }));
    // Lets late layout and focus changes happen first, since these are what could scroll the page
    // or take the focus away.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(genres->chip(key)->hasFocus()) << "focus: "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_EQ(page->verticalScrollBar()->value(), scrolled);
}

TEST_F(SelectorsEditScreenTest, Screenshots) {
    const Tag fiction = makeShelf(QStringLiteral("Fiction"));
    // Gives the picker three levels to draw: "Space opera" under "Science fiction" under
    // "Fiction".
    makeShelf(QStringLiteral("Space opera"), makeShelf(QStringLiteral("Science fiction"), fiction.id()).id());
    const Collection summer = test_support::waitFor(_collections->createCollection(QStringLiteral("Summer reads"), std::nullopt));
    // The subjects mix a genre name, a full path and a plain name, so the pictures show each kind
    // of chip.
    const QString id = *test_support::waitFor(_backend->catalogue().createBook(
        BookChanges::fromFormMap(QJsonObject{{"title", "Dune"},
         {"subjects", QJsonArray{"Romance", "Fiction > Science fiction > Space opera", "Desk"}}}))).id();
    test_support::waitFor(_collections->updateBookCollections(id, {summer.id()}));
    for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        const QString style = theme == QStringLiteral("dark") ? QStringLiteral("dark") : QStringLiteral("default");
        // Both the provider and the application get the style before the screen is built, so the
        // screen is created in the theme it is pictured in.
        _theme->setThemeStyle(style);
        applyThemeData(*qApp, buildThemeData(style, QColor(0x2196F3)));
        EditBookScreen& screen = open(id);
        auto* genres = screen.findChild<GenreChipsSelector*>();
        auto* collections = screen.findChild<CollectionSelector*>();
        ASSERT_TRUE(genres && collections);
        // The section cards that hold the fields.
        QWidget* subjects = genres->parentWidget()->parentWidget();
        QWidget* collectionCard = collections->parentWidget()->parentWidget();
        for (const auto& [name, part] : {std::pair<QString, QWidget*>{QStringLiteral("subjects"), subjects},
                                         std::pair<QString, QWidget*>{QStringLiteral("collections"), collectionCard}}) {
            const QImage image = part->grab().toImage();
            // The picture itself is not compared with anything; the test checks only that there is
            // one.
            EXPECT_FALSE(image.isNull());
            image.save(QDir(test_support::screenshotDir()).filePath(QStringLiteral("selectors_%1_%2.png").arg(name, theme)));
        }
        auto* shelves = screen.findChild<HierarchicalTagSelector*>();
        zone::spawn(shelves->_showShelfPicker());
        ASSERT_TRUE(spinUntil([&] { return shelves->openSheet() != nullptr; }));
        ShelfPickerSheet* sheet = shelves->openSheet();
        // Branches start folded, so without this the deeper shelves would be missing from the
        // picture.
        sheet->treeView()->tree()->expandAll();
        sheet->_setCreateFormShown(true);
        sheet->_setSelectedParent(fiction);
        spinFor(std::chrono::milliseconds(30));
        sheet->grab().toImage().save(QDir(test_support::screenshotDir()).filePath(QStringLiteral("selectors_picker_%1.png").arg(theme)));
        sheet->searchInput()->setText(QStringLiteral("fic"));
        // Applies the search at once instead of waiting for the delay after typing.
        sheet->_applySearch();
        spinFor(std::chrono::milliseconds(30));
        sheet->grab().toImage().save(QDir(test_support::screenshotDir()).filePath(QStringLiteral("selectors_picker_search_%1.png").arg(theme)));
        sheet->reject();
        // The sheet must have closed before the next round replaces the screen it belongs to.
        ASSERT_TRUE(spinUntil([&] { return shelves->openSheet() == nullptr; }));
    }
}

// The routes hand both screens the three fields over the application's own repositories.
class SelectorsRouteTest : public startup_test::NativeAppTest {};

TEST_F(SelectorsRouteTest, BothBookFormsShowTheThreeFields) {
    // The book is made directly in the core and read back, since the edit route below needs a
    // whole `Book` as its extra value.
    const Book book = test_support::waitFor(test_support::core().getBook(QString::fromStdString(
        *test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Routed", true, false))).id)));
    _root->window()->resize(900, 800);
    _root->start(QStringLiteral("/books"));
    Router& router = _root->router();
    // The list's load goes through the local server: it must be over before the application quits.
    auto listSettled = [&] {
        if (router.location() != QStringLiteral("/books")) return false;
        auto* library = qobject_cast<LibraryScreen*>(router.currentScreen());
        return library && library->booksTab() && !library->booksTab()->isLoading();
    };
    ASSERT_TRUE(spinUntil(listSettled));
    // The add form needs no extra value, while the edit form is handed its book along with the
    // location.
    const std::pair<QString, QVariant> routes[] = {
        {QStringLiteral("/books/add"), QVariant()},
        {QStringLiteral("/books/") + *book.id() + QStringLiteral("/edit"), QVariant::fromValue(book)},
    };
    for (const auto& [location, extra] : routes) {
        // A coroutine lambda reads its captures from the lambda object, so that object must
        // outlive the suspended push. As a named local it lasts until the end of this round, after
        // the pop. The copies in the capture list are needed because the loop's names are
        // structured bindings.
        auto open = [&, location = location, extra = extra]() -> QCoro::Task<> {
            co_await _root->shellNavigator().push(location, extra);
        };
        // Started without waiting, because the screen has to be examined while it is open and is
        // closed only by the pop below.
        zone::spawn(open());
        QWidget* screen = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            screen = router.currentScreen();
            // Either form is accepted, but only once it holds the collection field, so just the
            // other two fields remain to be checked after the wait.
            return screen && (qobject_cast<AddBookScreen*>(screen) || qobject_cast<EditBookScreen*>(screen)) &&
                   screen->findChild<CollectionSelector*>();
        })) << location.toStdString();
        EXPECT_NE(screen->findChild<GenreChipsSelector*>(), nullptr) << location.toStdString();
        EXPECT_NE(screen->findChild<HierarchicalTagSelector*>(), nullptr) << location.toStdString();
        _root->shellNavigator().pop(QVariant());
        // Returning to the list may load it again, so each round, the last one included, ends only
        // when it is quiet.
        ASSERT_TRUE(spinUntil(listSettled)) << location.toStdString();
    }
}

}  // namespace
