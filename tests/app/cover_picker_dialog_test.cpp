// The cover picker: pages, dots, counter, badges and the chosen URL.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <QTemporaryDir>

#include "services/cover_cache_manager.h"
#include "support/async_test.h"
#include "support/key_translations.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/cover_picker_dialog.h"

namespace {

using test_support::bracketedKey;

// Only the candidate at index 0 is of the same edition, and the index is also the file name in its
// URL. With n = 12 the pages run from /0.jpg to /11.jpg, so a URL tells a test which page was
// chosen.
QList<CoverCandidate> candidates(int n) {
    QList<CoverCandidate> list;
    for (int i = 0; i < n; ++i)
        list.append(CoverCandidate({.coverUrl = QStringLiteral("https://127.0.0.1:9/%1.jpg").arg(i),
                                    .source = QStringLiteral("Open Library"),
                                    .sameEdition = i == 0}));
    return list;
}

// The pages load their covers: from a cache folder of the test's own, at an address on this machine
// that refuses, and with the caches (and their pending requests) gone before the test ends.
class CoverPickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override { cover_cache::setRoot(_root.path()); }
    // The managers are reset while their folder is still set, and the root is cleared last. The
    // folder itself goes later still, when the fixture and its _root are destroyed after TearDown.
    void TearDown() override {
        BookCoverCacheManager::resetForTesting();
        PeerBookCoverCacheManager::resetForTesting();
        CoverImageStore::instance().clearMemory();
        cover_cache::setRoot({});
    }

private:
    QTemporaryDir _root;
};

TEST_F(CoverPickerDialogTest, OneCandidateHasNoDotsAndGivesItsUrl) {
    QWidget host;
    host.show();
    // Two levels: the outer optional is empty until the coroutine ends, the inner one is empty
    // when the dialog was dismissed. A single level could not tell "still open" from "closed
    // without a choice".
    std::optional<std::optional<QString>> got;
    // The coroutine reads its captures through the lambda object, so the lambda needs a name and
    // must outlive the tasks it starts.
    auto run = [&]() -> QCoro::Task<> { got = co_await CoverPickerDialog::show(candidates(1), &host, bracketedKey); };
    auto running = run();
    CoverPickerDialog* dialog = nullptr;
    // The dialog belongs to the host, so the test finds it there instead of getting it from
    // show(). The predicate also stores the pointer for the checks that follow.
    ASSERT_TRUE(test_support::spinUntil([&] { return (dialog = host.findChild<CoverPickerDialog*>()) != nullptr; }));
    // With a single page the dots and the counter are not merely hidden, they are not created.
    EXPECT_FALSE(dialog->findChild<PageDots*>());
    EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("coverPageCounter")));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("editionChip"))->text(), QStringLiteral("[cover_this_edition]"));
    dialog->findChild<QPushButton*>(QStringLiteral("coverUseButton"))->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return got.has_value(); }));
    EXPECT_EQ(*got, QStringLiteral("https://127.0.0.1:9/0.jpg"));

    // Dismissed: nothing.
    got.reset();
    // The outer optional was emptied just before; otherwise the wait for an answer would end at
    // once on the URL from the first run.
    auto again = run();
    ASSERT_TRUE(test_support::spinUntil([&] { return (dialog = host.findChild<CoverPickerDialog*>()) != nullptr; }));
    dialog->reject();
    ASSERT_TRUE(test_support::spinUntil([&] { return got.has_value(); }));
    // Rejecting still completes the coroutine: the outer optional is filled and holds an empty
    // inner one.
    EXPECT_EQ(*got, std::nullopt);
}

TEST_F(CoverPickerDialogTest, TwelveCandidatesShowTenDots) {
    CoverPickerDialog dialog(candidates(12), bracketedKey);
    auto* dots = dialog.findChild<PageDots*>();
    auto* counter = dialog.findChild<QLabel*>(QStringLiteral("coverPageCounter"));
    ASSERT_TRUE(dots && counter);
    // The dots stop at ten while the counter goes on to twelve. Index 9 lights the last dot; index
    // 11 reads "12 / 12", as the counter starts from one, and has no dot, which is reported as -1.
    EXPECT_EQ(dots->dotCount(), 10);
    EXPECT_EQ(counter->text(), QStringLiteral("1 / 12"));
    EXPECT_EQ(dots->highlighted(), 0);
    dialog.setCurrentIndex(9);
    EXPECT_EQ(dots->highlighted(), 9);
    dialog.setCurrentIndex(11);
    EXPECT_EQ(counter->text(), QStringLiteral("12 / 12"));
    EXPECT_EQ(dots->highlighted(), -1);
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("editionChip")) != nullptr, true);
}

TEST_F(CoverPickerDialogTest, SourceBadgesAndLanguageChips) {
    struct Badge {
        const char* source;
        const char* text;
        QColor color;
    };
    // The spelling of the source matters: "BNF catalogue" gets its own badge, while "BnF" gets the
    // same text and colour as "Open Library".
    const Badge badges[] = {{"Inventaire.io", "INV", QColor(0x4C, 0xAF, 0x50)},
                            {"BNF catalogue", "BNF", QColor(0xFF, 0x98, 0x00)},
                            {"Google Books", "GB", QColor(0xF4, 0x43, 0x36)},
                            {"BnF", "OL", QColor(0x21, 0x96, 0xF3)},
                            {"Open Library", "OL", QColor(0x21, 0x96, 0xF3)}};
    for (const Badge& b : badges) {
        const auto badge = cover_picker::sourceBadge(QString::fromLatin1(b.source));
        EXPECT_EQ(badge.text, QString::fromLatin1(b.text)) << b.source;
        EXPECT_EQ(badge.color, b.color) << b.source;
    }
    struct Language {
        const char* code;
        const char* shown;
        QString accessible;
    };
    // The chip shows the code in upper case. The accessible name is the language's own name for
    // FR, and the code exactly as given for pt-BR and eo.
    const Language languages[] = {{"FR", "FR", QStringLiteral("Français")},
                                  {"pt-BR", "PT-BR", QStringLiteral("pt-BR")},
                                  {"eo", "EO", QStringLiteral("eo")}};
    for (const Language& l : languages) {
        // sameEdition is left out here, which is why the edition chip below names another edition.
        CoverPickerDialog dialog({CoverCandidate({.coverUrl = QStringLiteral("http://127.0.0.1:9/1.jpg"),
                                                  .source = QStringLiteral("BnF"),
                                                  .language = QString::fromLatin1(l.code)})},
                                 bracketedKey);
        auto* chip = dialog.findChild<QLabel*>(QStringLiteral("languageChip"));
        ASSERT_TRUE(chip);
        EXPECT_EQ(chip->text(), QString::fromLatin1(l.shown));
        EXPECT_EQ(chip->accessibleName(), l.accessible);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("editionChip"))->text(), QStringLiteral("[cover_other_edition]"));
    }
    CoverPickerDialog noLanguage({CoverCandidate({.coverUrl = QStringLiteral("http://127.0.0.1:9/1.jpg"), .language = QString()})}, bracketedKey);
    EXPECT_FALSE(noLanguage.findChild<QLabel*>(QStringLiteral("languageChip")));
}

}  // namespace
