#pragma once

// What the book list's widget tests share: the real stand-in core on a fresh database, the
// state holders over a temporary preferences file, a navigator that records and answers, and a
// data source that counts, holds or fails its calls on the way to the core.

#include <functional>
#include <memory>

#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariant>

#include "corewire/records/core_book.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/ownership_preference_provider.h"
#include "state/sort_preference_provider.h"
#include "state/theme_provider.h"
#include "backends/http_catalogue_backend.h"
#include "backends/native_catalogue_backend.h"
#include "screens/library/book_list_data_source.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_navigator.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

class QTimer;
class QWidget;

namespace book_list_test {

class RecordingNavigator final : public LibraryNavigator {
public:
    struct Push {
        QString location;
        QVariant extra;
    };
    QCoro::Task<QVariant> push(QString location, QVariant extra) override;
    void go(QString location) override { gone.append(location); }

    QList<Push> pushes;
    QStringList gone;
    // What a pushed location closes with; nothing for the others.
    QMap<QString, QVariant> answers;
};

// Over the real core. `holdNextLoad` reads the books at once but returns them only when
// `releaseHeld()` is called; `failBooks`/`failConfig`/`failUpdate` raise instead of
// answering.
class ProbeDataSource final : public BookListDataSource {
public:
    ~ProbeDataSource() override { *_alive = false; }
    QCoro::Task<QList<Book>> getBooks() override;
    QCoro::Task<std::optional<LibraryConfig>> getLibraryConfig() override;
    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<> updateBook(QString id, BookChanges changes) override;

    void releaseHeld();

    int loads = 0;     // started
    int answered = 0;  // returned their books
    bool holdNextLoad = false;
    bool failBooks = false;
    bool failConfig = false;
    bool failUpdate = false;
    std::optional<LibraryConfig> config = LibraryConfig{};
    // As the book map of the core's HTTP API.
    QList<std::pair<QString, QJsonObject>> updates;

private:
    NativeCatalogueBackend _core{test_support::core(), std::make_unique<HttpCatalogueBackend>(Backends::Send{})};
    std::shared_ptr<test_support::Gate> _gate;
    // A read still running when the test ends answers into nothing.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

class BookListTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stores a book in the core; returns its id.
    QString addBook(const QString& title, const std::optional<QString>& author, const QString& status = QString(),
                    bool owned = true, const QStringList& subjects = {}, bool wanted = false);
    BookListScreen::Dependencies deps();
    // Titles of the rows the list shows, top to bottom.
    static QStringList rowTitles(const BookListScreen& screen);
    static bool loaded(const BookListScreen& screen);
    static void click(QWidget* widget, const QPoint& pos);
    static void typeText(QWidget* widget, const QString& text);

    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<SortPreferenceProvider> _sort;
    std::unique_ptr<OwnershipPreferenceProvider> _ownership;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    ProbeDataSource _source;
    RecordingNavigator _navigator;
    QStringList _messages;
    QStringList _wishlistRequests;
};

// English texts of the list's keys; the shipped tables first.
TranslateFn englishTexts();

}  // namespace book_list_test
