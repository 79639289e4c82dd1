// The shelf tree view: folding kept by shelf id, searching that unfolds without touching it,
// the flat list without sub-shelves, and taps reported without selecting.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include "models/tag.h"
#include "support/screenshot.h"
#include "widgets/controls/tag_tree_view.h"

namespace {

// Feeds TagTreeView a small shelf library and reads back what it shows: row ids, depths, names
// with their highlight, and the message for an empty view. The fixture's show() passes list,
// selection and search through setInputs, which replaces all three but leaves the view's set of
// unfolded ids alone; most expectations turn on that set surviving new lists and searches.
// Switching the hierarchy off turns the tree into a flat list, and taps come back through a
// callback that collects shelf ids.
Tag treeShelf(const char* id, const char* name, std::optional<const char*> parent = std::nullopt, int count = 0) {
    Tag::Fields f;
    f.id = QString::fromUtf8(id);
    f.name = QString::fromUtf8(name);
    if (parent) f.parentId = QString::fromUtf8(*parent);
    f.count = count;
    return Tag(std::move(f));
}

// Fiction (Fantasy (High Fantasy), Crime), Poetry.
QList<Tag> library() {
    // An empty parent makes a root. The order matters, since siblings and the flat list are
    // expected in it.
    return {treeShelf("fic", "Fiction", {}, 3), treeShelf("fan", "Fantasy", "fic", 2), treeShelf("high", "High Fantasy", "fan", 4),
            treeShelf("cri", "Crime", "fic", 1), treeShelf("poe", "Poetry", {}, 5)};
}

class TagTreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The translator hands back its key, so messages are compared as keys such as
        // "no_shelves_yet" and no translation needs loading.
        _view = std::make_unique<TagTreeView>([](const QString& key) { return key; }, [this](const Tag& t) { tapped << t.id(); });
        // Read through a closure, so a test flips the member and calls setInputs again to see the
        // other mode.
        _view->setHierarchyEnabled([this] { return hierarchy; });
        _view->resize(420, 360);
    }
    void show(const std::optional<QString>& search, const QSet<QString>& selected = {}) {
        // The library is built anew on each call, so folding can only be carried over by shelf id,
        // not by object.
        _view->setInputs(library(), selected, search);
    }
    QStringList shown() const { return _view->shownIds(); }

    bool hierarchy = true;
    // Declared before the view, and so destroyed after it, because the tap callback writes here.
    QStringList tapped;
    std::unique_ptr<TagTreeView> _view;
};

TEST_F(TagTreeViewTest, AtFirstOnlyTheRootsShowAndFoldingIsKeptAcrossNewLists) {
    show(std::nullopt);
    EXPECT_EQ(shown(), QStringList({"fic", "poe"}));
    _view->toggleExpansion("fic");
    // Unfolding Fiction shows its direct children only; High Fantasy stays hidden because Fantasy
    // is still folded.
    EXPECT_EQ(shown(), QStringList({"fic", "fan", "cri", "poe"}));
    EXPECT_EQ(_view->shownDepths(), QList<int>({0, 1, 1, 0}));
    // A new list from the owner keeps what was unfolded.
    show(std::nullopt, {"cri"});
    EXPECT_EQ(shown(), QStringList({"fic", "fan", "cri", "poe"}));
    _view->toggleExpansion("fic");
    EXPECT_EQ(shown(), QStringList({"fic", "poe"}));
}

TEST_F(TagTreeViewTest, SearchingUnfoldsThePathsToMatchesAndClearingRestoresTheFolding) {
    struct Case {
        const char* search;
        QStringList rows;
        const char* message;
    };
    // The rows are the matches plus their ancestors, in tree order. "high" matches one shelf two
    // levels down, so Fiction and Fantasy appear as its path although neither contains the text.
    const Case cases[] = {
        {"FANT", {"fic", "fan", "high"}, ""},       // other case; Crime and Poetry neither match nor lead to a match
        {"high", {"fic", "fan", "high"}, ""},
        {"oe", {"poe"}, ""},
        {"o", {"fic", "poe"}, ""},                  // Fiction matches, but none of its children
        {"ri", {"fic", "cri"}, ""},                 // Crime matches; Fiction leads there
        {"zzz", {}, "no_shelves_match"},
    };
    for (const Case& c : cases) {
        show(QString::fromUtf8(c.search));
        EXPECT_EQ(shown(), c.rows) << c.search;
        EXPECT_EQ(_view->message(), QString::fromUtf8(c.message)) << c.search;
    }
    show(QStringLiteral("fant"));
    EXPECT_TRUE(_view->shownName("fan").startsWith("<span")) << _view->shownName("fan").toStdString();
    // The search was in lower case, but the marked part keeps the capital of the shelf's own name.
    EXPECT_TRUE(_view->shownName("fan").endsWith(">Fant</span>asy")) << _view->shownName("fan").toStdString();
    EXPECT_TRUE(_view->shownName("high").contains(">Fant</span>asy")) << _view->shownName("high").toStdString();
    // Fiction is there only as the way to a match, so its name carries no markup.
    EXPECT_EQ(_view->shownName("fic"), "Fiction");
    // The chevron changes nothing while searching, and the set was never touched.
    _view->toggleExpansion("fic");
    EXPECT_EQ(shown(), QStringList({"fic", "fan", "high"}));
    // Unfolding for a search is never recorded as the user's own, which is why clearing the search
    // falls back to the bare roots.
    EXPECT_TRUE(_view->expandedIds().isEmpty());
    // An empty search text counts as no search, just like nullopt.
    show(QString());
    EXPECT_EQ(shown(), QStringList({"fic", "poe"}));
}

TEST_F(TagTreeViewTest, EmptyListsAndOrphansShowTheNoShelvesText) {
    _view->setInputs({}, {}, std::nullopt);
    EXPECT_EQ(_view->message(), "no_shelves_yet");
    // The parent "gone" is not in the list, so the tree has no root to hang these on and shows the
    // message; the flat list needs no parent and shows both.
    const QList<Tag> orphans = {treeShelf("x", "X", "gone"), treeShelf("y", "Y", "gone")};
    _view->setInputs(orphans, {}, std::nullopt);
    EXPECT_EQ(_view->message(), "no_shelves_yet");
    hierarchy = false;
    _view->setInputs(orphans, {}, std::nullopt);
    EXPECT_EQ(shown(), QStringList({"x", "y"}));
    _view->setInputs({}, {}, std::nullopt);
    EXPECT_EQ(_view->message(), "no_shelves_yet");
}

TEST_F(TagTreeViewTest, TheFlatListIgnoresTheSearch) {
    hierarchy = false;
    show(QStringLiteral("zzz"));
    // "zzz" matches no shelf and would empty the tree, yet all five rows stay, in list order and
    // without indentation.
    EXPECT_EQ(shown(), QStringList({"fic", "fan", "high", "cri", "poe"}));
    EXPECT_EQ(_view->shownDepths(), QList<int>({0, 0, 0, 0, 0}));
}

TEST_F(TagTreeViewTest, ARowReportsItsShelfByMouseAndKeyboardWithoutSelecting) {
    show(std::nullopt);
    _view->show();
    QWidget* row = _view->rowFor("poe");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    // One entry from the click and one from the Return key.
    EXPECT_EQ(tapped, QStringList({"poe", "poe"}));
    // Right unfolds a node from the keyboard, Left folds it; the chevron is a button of its own.
    QWidget* fiction = _view->rowFor("fic");
    fiction->setFocus();
    QTest::keyClick(fiction, Qt::Key_Right);
    EXPECT_EQ(shown(), QStringList({"fic", "fan", "cri", "poe"}));
    // The row is looked up again after the folding changed, so the test does not rely on the
    // earlier widget having survived.
    auto* chevron = _view->rowFor("fic")->findChild<QAbstractButton*>(QStringLiteral("tagTreeChevron"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_TRUE(chevron->isChecked());
    EXPECT_EQ(chevron->accessibleName(), "Fiction");
    chevron->click();
    EXPECT_EQ(shown(), QStringList({"fic", "poe"}));
    // The own count, not the subtree's.
    auto* pill = _view->rowFor("fic")->findChild<QLabel*>(QStringLiteral("tagTreeCount"));
    // Fiction's subtree would add up to 3 + 2 + 4 + 1 = 10.
    EXPECT_EQ(pill->text(), "3");
    show(QStringLiteral("a"), {"high"});
    test_support::saveScreenshot(*_view, QStringLiteral("tag_tree_view_search"));
}

}  // namespace
