// Book notes over the real core: the relative dates, page texts, the shared provider (order,
// failures, stale loads), notes that stay on their own book when the user moves between pages,
// the section's tiles and delete confirmation, and the dictation button over a scripted recogniser.

#include <deque>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <qcoro/qcorosignal.h>

#include "catalog_backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "corewire/records/core_tag.h"
#include "data/repositories_impl/book_repository_impl.h"
#include "models/book.h"
#include "platform/preferences_store.h"
#include "platform/speech_recognizer.h"
#include "state/book_note_provider.h"
#include "state/theme_provider.h"
#include "screens/notes/book_note_tile.h"
#include "screens/notes/book_notes_screen.h"
#include "screens/notes/book_notes_section.h"
#include "screens/notes/note_prompts.h"
#include "services/ffi_service.h"
#include "services/translation_service.h"
#include "support/english_texts.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "support/recording_navigator.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/language_constants.h"
#include "utils/note_relative_date.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/controls/speech_note_button.h"
#include "support/test_core.h"

namespace {

using test_support::spinUntil;

using test_support::english;

// ---- Pure rules

TEST(NoteRelativeDateTest, AgeBuckets) {
    // A fixed time, so the calendar dates expected below do not depend on the day the test runs.
    const QDateTime now(QDate(2024, 12, 5), QTime(12, 0));
    struct Case {
        qint64 secondsAgo;
        const char* expected;
    };
    // Each unit is cut, not rounded: 23 hours and 3599 seconds is still "23h". From 30 days on the
    // date is shown as day/month/year without leading zeros, so 30 days before 5 December 2024
    // gives "5/11/2024".
    const Case cases[] = {
        {0, "now"},          {59, "now"},          {-3600, "now"},  // a creation time in the future
        {60, "1min"},        {59 * 60, "59min"},   {60 * 60, "1h"},   {23 * 3600 + 3599, "23h"},
        {24 * 3600, "1d"},   {29 * 86400, "29d"},  {30 * 86400, "5/11/2024"},
        {400 * 86400, "1/11/2023"},
    };
    for (const Case& c : cases) {
        // The age is subtracted, so the negative case puts the note an hour after now.
        EXPECT_EQ(note_relative_date::format(now.addSecs(-c.secondsAgo), now), QString::fromUtf8(c.expected)) << c.secondsAgo;
    }
    // Without a date there is no text at all, not "now".
    EXPECT_EQ(note_relative_date::format(std::nullopt, now), QString());
    // As the core writes it: a UTC text.
    const std::optional<QDateTime> parsed = Book::parseDateTime(QStringLiteral("2024-03-07T08:00:00Z"));
    ASSERT_TRUE(parsed);
    // 40 days is past the 30-day limit, so the date itself appears: 7 March as "7/3/2024".
    EXPECT_EQ(note_relative_date::format(parsed, parsed->addDays(40)), QStringLiteral("7/3/2024"));
}

TEST(NotePageTest, WholeNumbersOnly) {
    struct Case {
        const char* text;
        std::optional<int> page;
    };
    // Blanks around the number and a sign are accepted, and negative pages are not refused. A 0x
    // prefix switches to hexadecimal, so "0x1F" is 31, but it needs at least one digit after it.
    const Case cases[] = {
        {"42", 42}, {" 7 ", 7}, {"0", 0}, {"-3", -3}, {"+4", 4}, {"0x1F", 31},
        {"12a", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt}, {"1.5", std::nullopt}, {"0x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BookNoteProvider::parsePage(QString::fromUtf8(c.text)), c.page) << c.text;
}

// ---- A scripted recogniser

class FakeRecognizer final : public SpeechRecognizer {
public:
    // Keeps both handlers so that error() and status() can call them later, and completes at once
    // with the value of available. The count shows whether the button initialises more than once.
    QCoro::Task<bool> initialize(ErrorHandler onError, StatusHandler onStatus) override {
        ++initializations;
        _onError = std::move(onError);
        _onStatus = std::move(onStatus);
        co_return available;
    }
    // Replaces the handler of the previous dictation and records what the button asked for;
    // results come when the test calls result().
    void listen(const SpeechListenOptions& options, const QString& localeId, ResultHandler onResult) override {
        lastOptions = options;
        lastLocale = localeId;
        _onResult = std::move(onResult);
        listening = true;
    }
    // Counts every call, also when nothing was being heard, and reports no status of its own.
    void stop() override {
        ++stops;
        listening = false;
    }
    bool isListening() const override { return listening; }

    // Needs a preceding listen, which stores the handler. Null words give a result without
    // alternatives, while an empty text gives one empty alternative, so both forms of "nothing
    // heard" can be produced.
    void result(const QString& words, bool isFinal) {
        SpeechResult r;
        if (!words.isNull()) r.alternatives << words;
        r.isFinal = isFinal;
        _onResult(r);
    }
    // Listening ends before the handler runs, so a button that asks the recogniser from inside it
    // already sees it idle.
    void error(const QString& message) {
        listening = false;
        _onError(message);
    }
    // Passes on the text alone. A test that wants the state to change sets listening first.
    void status(const QString& status) { _onStatus(status); }

    bool available = true;
    bool listening = false;
    int initializations = 0;
    int stops = 0;
    SpeechListenOptions lastOptions;
    QString lastLocale;

private:
    ErrorHandler _onError;
    StatusHandler _onStatus;
    ResultHandler _onResult;
};

// Puts a scripted recogniser in place of the shared one for each test, next to a text field the
// button can write to.
class SpeechNoteButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        _fake = std::make_shared<FakeRecognizer>();
        // Installed before any button is made; the former instance is kept so that TearDown can
        // put it back.
        _previous = SpeechRecognizer::setInstance(_fake);
        _host.resize(400, 80);
        _field = new QLineEdit(&_host);
        _host.show();
    }
    void TearDown() override {
        // Deleted while the fake is still installed, so a stop sent on destruction goes to the
        // fake. If the test has already deleted the button, the QPointer is null and this does
        // nothing.
        delete _button;
        SpeechRecognizer::setInstance(_previous);
    }
    // The locale is handed over as a function, so the button asks for it instead of holding a
    // fixed value.
    SpeechNoteButton& make(language_constants::LocaleTag locale = language_constants::LocaleTag(QStringLiteral("fr"))) {
        _button = new SpeechNoteButton(_field, [locale] { return locale; }, english(), &_host);
        return *_button;
    }
    // The first press initialises asynchronously, hence the wait. On later presses isInitialized
    // is already true, and the short spin is what lets the rest of the press run.
    void press() {
        _button->click();
        spinUntil([this] { return _button->isInitialized(); });
        test_support::spinFor(std::chrono::milliseconds(5));
    }

    QWidget _host;
    QLineEdit* _field = nullptr;
    // Becomes null when the button is deleted, which one test does itself.
    QPointer<SpeechNoteButton> _button;
    std::shared_ptr<FakeRecognizer> _fake;
    std::shared_ptr<SpeechRecognizer> _previous;
};

TEST(SpeechNoteButtonRules, LocaleIds) {
    using language_constants::LocaleTag;
    // A region that is given is kept. Without one the language is repeated in capitals, so "en"
    // becomes "en_EN", and the old code "iw" is first turned into "he".
    EXPECT_EQ(SpeechNoteButton::localeIdFor(LocaleTag(QStringLiteral("fr"))), QStringLiteral("fr_FR"));
    EXPECT_EQ(SpeechNoteButton::localeIdFor(LocaleTag(QStringLiteral("pt"), QStringLiteral("BR"))), QStringLiteral("pt_BR"));
    EXPECT_EQ(SpeechNoteButton::localeIdFor(LocaleTag(QStringLiteral("en"))), QStringLiteral("en_EN"));
    EXPECT_EQ(SpeechNoteButton::localeIdFor(LocaleTag(QStringLiteral("iw"))), QStringLiteral("he_HE"));
}

TEST(SpeechNoteButtonRules, AppendingAnUtterance) {
    struct Case {
        const char *current, *words, *expected;
    };
    // One space is put between the texts, but no second one after "Hello " and none at the start
    // of an empty field.
    const Case cases[] = {{"Hello", "world", "Hello world"}, {"Hello ", "world", "Hello world"}, {"", "world", "world"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SpeechNoteButton::appended(QString::fromUtf8(c.current), QString::fromUtf8(c.words)), QString::fromUtf8(c.expected));
    }
}

TEST_F(SpeechNoteButtonTest, PartialFinalEmptyAndError) {
    SpeechNoteButton& button = make();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), english()(QStringLiteral("tooltip_dictate_note")));
    press();
    ASSERT_TRUE(button.isListening());
    EXPECT_EQ(button.toolTip(), english()(QStringLiteral("speech_listening")));
    EXPECT_EQ(_fake->lastLocale, QStringLiteral("fr_FR"));
    EXPECT_TRUE(_fake->lastOptions.partialResults);
    EXPECT_FALSE(_fake->lastOptions.onDevice);
    EXPECT_EQ(_fake->lastOptions.mode, SpeechListenOptions::Mode::dictation);
    EXPECT_FALSE(_fake->lastOptions.autoPunctuation);

    // Partial results never touch the field; each final one is appended.
    _fake->result(QStringLiteral("on"), false);
    // The partial "on" must leave no trace, otherwise the final "one" would follow it in the
    // field.
    EXPECT_EQ(_field->text(), QString());
    _fake->result(QStringLiteral("one"), true);
    _fake->result(QStringLiteral("two"), true);
    EXPECT_EQ(_field->text(), QStringLiteral("one two"));
    // The caret follows the appended words: "one two" has 7 characters.
    EXPECT_EQ(_field->cursorPosition(), 7);
    // An empty final result changes neither the text nor the caret.
    _field->setCursorPosition(2);
    // The caret was moved to 2 on purpose, since setting the same text again would send it to the
    // end and show here. The two calls cover a result without alternatives and one with an empty
    // alternative.
    _fake->result(QString(), true);
    _fake->result(QStringLiteral(""), true);
    EXPECT_EQ(_field->text(), QStringLiteral("one two"));
    EXPECT_EQ(_field->cursorPosition(), 2);

    // A second press stops.
    press();
    EXPECT_FALSE(button.isListening());
    EXPECT_EQ(_fake->stops, 1);

    // An error during dictation: logged, back to idle.
    press();
    ASSERT_TRUE(button.isListening());
    // Created just before the error, so the captured line can only come from this step.
    test_support::LogCapture log;
    _fake->error(QStringLiteral("network"));
    EXPECT_FALSE(button.isListening());
    EXPECT_TRUE(log.has(QStringLiteral("SpeechToText error: network")));
    // The status reports the recogniser's own state; initialisation ran once.
    press();
    // The flag is cleared before the status is sent because the button goes by the recogniser's
    // own isListening.
    _fake->listening = false;
    _fake->status(QStringLiteral("notListening"));
    EXPECT_FALSE(button.isListening());
    // Four presses so far, to start, stop, start and start again, with a single initialisation
    // between them.
    EXPECT_EQ(_fake->initializations, 1);

    // Disposed while listening: the recogniser is stopped.
    press();
    ASSERT_TRUE(button.isListening());
    // Read before the deletion, because the earlier presses have already added to the count. The
    // stop is expected from the destructor itself, so no event loop turn is allowed for.
    const int stops = _fake->stops;
    delete _button;
    EXPECT_EQ(_fake->stops, stops + 1);
}

TEST_F(SpeechNoteButtonTest, TheRealLayerHasNoRecogniserHere) {
    // Removes the fake, so the button meets the real layer. TearDown still restores the instance
    // saved in SetUp.
    SpeechRecognizer::setInstance(nullptr);
    SpeechNoteButton& button = make();
    EXPECT_TRUE(button.isEnabled());  // not known before the first press
    press();
    EXPECT_TRUE(button.isUnavailable());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), english()(QStringLiteral("speech_not_available")));
    SnackBarMessenger* messenger = SnackBarMessenger::of(&button);
    ASSERT_TRUE(messenger && messenger->current());
    EXPECT_EQ(messenger->current()->message(), english()(QStringLiteral("speech_not_available")));
    // Kept to tell this message from a new one.
    SnackBar* first = messenger->current();
    first->dismiss();
    // Disabled now: a click shows nothing more.
    button.click();
    test_support::spinFor(std::chrono::milliseconds(10));
    // A dismissed bar may still be the current one while it goes away, so either no bar or the
    // same one passes; a different bar would mean the click had shown a message.
    EXPECT_TRUE(!messenger->current() || messenger->current() == first);
}

// ---- Over the real core

class ScriptedNotePrompts final : public NotePrompts {
public:
    // Records which note was asked about and uses up one scripted answer per call. With the queue
    // empty it returns nullopt, which means no edit.
    QCoro::Task<std::optional<Edit>> editNote(QWidget*, const BookNote& note) override {
        edited << note.id();
        std::optional<Edit> answer;
        if (!edits.empty()) {
            answer = edits.front();
            edits.pop_front();
        }
        co_return answer;
    }
    // Counts the question whatever the answer, so a test can tell a refusal from a question that
    // was not asked.
    QCoro::Task<bool> confirmDelete(QWidget*) override {
        ++asked;
        co_return confirm;
    }
    std::deque<std::optional<Edit>> edits;
    QList<int> edited;
    bool confirm = false;
    int asked = 0;
};

// Runs the provider and the note widgets on a real catalogue backend, with scripted answers in
// place of dialogs and a navigator that records instead of moving. Widgets made through section()
// belong to the fixture.
class BookNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _books = std::make_unique<BookRepositoryImpl>(_backend->catalogue());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _prompts = std::make_shared<ScriptedNotePrompts>();
    }
    void TearDown() override {
        // The widgets go first and the event loop then runs for a moment, so work they left
        // pending can finish before the backend is taken away.
        _widgets.clear();
        test_support::spinFor(std::chrono::milliseconds(20));
        // The theme belongs to the application, not to the fixture, and the screenshot test leaves
        // it dark.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    // Dereferences the id directly, so a book stored without one is not handled here.
    QString addBook(const QString& title) {
        BookChanges book;
        book.title = title;
        return *test_support::waitFor(_books->createBook(book)).id();
    }
    // Reads from the core and not through the provider, so a test can compare what is stored with
    // what is shown.
    QList<int> storedNotes(const QString& bookId) {
        QList<int> ids;
        for (const auto& n : test_support::waitFor(test_support::core().getBookNotes(bookId))) ids << n.id;
        return ids;
    }
    // The provider is passed by address and must outlive the use of the deps. The real clock makes
    // a note created in the test show the age "now".
    NotesViewDeps deps(BookNoteProvider& provider) {
        NotesViewDeps d;
        d.provider = &provider;
        d.theme = _theme.get();
        d.navigator = &_navigator;
        d.translate = english();
        d.prompts = _prompts;
        d.now = [] { return QDateTime::currentDateTime(); };
        return d;
    }
    // Returns a reference that stays valid until TearDown clears _widgets. It waits for the
    // provider to hold the book, so the caller can look at the tiles straight away.
    BookNotesSection& section(BookNoteProvider& provider, const QString& bookId, const QString& title = QStringLiteral("Dune")) {
        auto w = std::make_unique<BookNotesSection>(bookId, title, deps(provider));
        w->resize(640, 700);
        w->show();
        BookNotesSection& s = *w;
        _widgets.push_back(std::move(w));
        // EXPECT and not ASSERT, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(spinUntil([&] { return provider.holds(bookId); }));
        return s;
    }

    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<BookRepositoryImpl> _books;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::shared_ptr<ScriptedNotePrompts> _prompts;
    test_support::RecordingNavigator _navigator;
    std::vector<std::unique_ptr<QWidget>> _widgets;
};

TEST_F(BookNotesTest, ProviderKeepsOneBookAndReportsFailures) {
    const QString a = addBook(QStringLiteral("A"));
    // over() packs the catalogue calls into a set of separate functions, which lets the failure
    // part below replace two of them and keep the rest real.
    BookNoteProvider provider(BookNoteProvider::over(_backend->catalogue()));
    // No book id: nothing is called.
    EXPECT_FALSE(test_support::waitFor(provider.createNote(QString(), QStringLiteral("x"), std::nullopt)));
    test_support::waitFor(provider.loadNotes(a));
    EXPECT_TRUE(provider.notes().isEmpty());
    ASSERT_TRUE(test_support::waitFor(provider.createNote(a, QStringLiteral("first"), 12)));
    ASSERT_TRUE(test_support::waitFor(provider.createNote(a, QStringLiteral("second"), std::nullopt)));
    ASSERT_EQ(provider.notes().size(), 2);
    EXPECT_EQ(provider.notes()[0].content(), QStringLiteral("second"));  // a new note goes first
    EXPECT_EQ(provider.notes()[1].page(), 12);
    // The older note sits at index 1 since the newer one was put in front of it.
    const int first = provider.notes()[1].id();
    // An edit keeps the note's place in the list, and a negative page is stored as given.
    ASSERT_TRUE(test_support::waitFor(provider.updateNote(QStringLiteral("first, edited"), first, -3)));
    EXPECT_EQ(provider.notes()[1].content(), QStringLiteral("first, edited"));
    EXPECT_EQ(provider.notes()[1].page(), -3);
    ASSERT_TRUE(test_support::waitFor(provider.deleteNote(first)));
    // Asks the core, since the provider's shorter list alone would not prove that the deletion was
    // stored.
    EXPECT_EQ(storedNotes(a).size(), 1);

    // Refused writes: false, the list unchanged, listeners told.
    BookNoteProvider::Backend refusing = BookNoteProvider::over(_backend->catalogue());
    // The co_return after the throw cannot be reached, but it makes the lambda a coroutine. The
    // exception then comes out when the task is awaited, as from a real backend call, and not at
    // the call itself.
    refusing.create = [](QString, QString, std::optional<int32_t>) -> QCoro::Task<corewire::CoreBookNote> {
        throw std::runtime_error("refused");
        co_return corewire::CoreBookNote{};
    };
    refusing.remove = [](int32_t) -> QCoro::Task<> {
        throw std::runtime_error("refused");
        co_return;
    };
    BookNoteProvider failing(refusing);
    // Loading still uses the real function, so the list starts with the one note left above.
    test_support::waitFor(failing.loadNotes(a));
    int notified = 0;
    // Connected after the load, so that only the two refused writes are counted.
    QObject::connect(&failing, &BookNoteProvider::changed, [&] { ++notified; });
    EXPECT_FALSE(test_support::waitFor(failing.createNote(a, QStringLiteral("lost?"), std::nullopt)));
    EXPECT_FALSE(test_support::waitFor(failing.deleteNote(failing.notes()[0].id())));
    EXPECT_EQ(failing.notes().size(), 1);
    // One signal for each refused write: a failure must be announced even though the list is the
    // same.
    EXPECT_EQ(notified, 2);
}

TEST_F(BookNotesTest, AStaleLoadNeverReplacesTheNewerBook) {
    const QString a = addBook(QStringLiteral("A"));
    const QString b = addBook(QStringLiteral("B"));
    test_support::waitFor(test_support::core().createBookNote(a, QStringLiteral("on A"), std::nullopt));
    test_support::waitFor(test_support::core().createBookNote(b, QStringLiteral("on B"), std::nullopt));
    auto gate = std::make_shared<test_support::Gate>();
    BookNoteProvider::Backend slowA;
    // The notes are read first and then held at the gate, so A's answer is complete but late. B
    // passes straight through. Only load is filled in, as this test calls nothing else.
    slowA.load = [gate, a](QString id) -> QCoro::Task<std::vector<corewire::CoreBookNote>> {
        std::vector<corewire::CoreBookNote> notes = co_await test_support::core().getBookNotes(id);
        if (id == a) co_await gate->pass();
        co_return notes;
    };
    BookNoteProvider provider(slowA);
    bool aDone = false;
    // Starts A's load without waiting for it. The lambda object is gone after this statement while
    // its coroutine is still suspended, so it captures nothing and takes what it needs as
    // parameters, which live in the coroutine frame.
    [](BookNoteProvider& p, QString id, bool& done) -> QCoro::Task<> {
        co_await p.loadNotes(id);
        done = true;
    }(provider, a, aDone);
    // B is asked for later but finishes first, since A is still held at the gate.
    test_support::waitFor(provider.loadNotes(b));
    // Opened only now, so A's answer arrives last; the provider must drop it because B is the
    // current book.
    gate->open();
    ASSERT_TRUE(spinUntil([&] { return aDone; }));
    EXPECT_EQ(provider.currentBookId(), b);
    ASSERT_EQ(provider.notes().size(), 1);
    EXPECT_EQ(provider.notes()[0].content(), QStringLiteral("on B"));
}

TEST_F(BookNotesTest, ANoteAddedBackOnTheFirstBookStaysOnIt) {
    const QString a = addBook(QStringLiteral("A"));
    const QString b = addBook(QStringLiteral("B"));
    test_support::waitFor(test_support::core().createBookNote(b, QStringLiteral("on B"), std::nullopt));
    BookNoteProvider provider(BookNoteProvider::over(_backend->catalogue()));
    // Visit A, then B on top of it, then back to A.
    BookNotesSection& onA = section(provider, a, QStringLiteral("A"));
    // Hiding and showing stands for moving between pages: both sections stay alive and share one
    // provider.
    onA.hide();
    BookNotesSection& onB = section(provider, b, QStringLiteral("B"));
    EXPECT_EQ(onB.shownNoteIds().size(), 1);
    onB.hide();
    onA.show();
    // Back on A the section shows A's notes, never B's.
    ASSERT_TRUE(spinUntil([&] { return provider.holds(a); }));
    EXPECT_TRUE(onA.shownNoteIds().isEmpty());
    onA.entryRow()->noteField()->setText(QStringLiteral("  a thought on A  "));
    // "12a" is no page number. The note is still stored, just without a page, and its text is
    // trimmed.
    onA.entryRow()->pageField()->setText(QStringLiteral("12a"));
    ASSERT_TRUE(test_support::waitFor(onA.addNote()));
    EXPECT_EQ(storedNotes(a).size(), 1);
    EXPECT_EQ(storedNotes(b).size(), 1);
    const auto stored = test_support::waitFor(test_support::core().getBookNotes(a));
    EXPECT_EQ(QString::fromStdString(stored[0].content), QStringLiteral("a thought on A"));
    EXPECT_FALSE(stored[0].page);
    // The field is emptied after a successful add; the next test checks that a refused one leaves
    // the fields alone.
    EXPECT_TRUE(onA.entryRow()->noteField()->text().isEmpty());
    EXPECT_EQ(onA.shownNoteIds(), QList<int>({stored[0].id}));

    // Even with B's notes loaded (B's page in front), a section of A adds to A.
    test_support::waitFor(provider.loadNotes(b));
    // The section compares the provider's book with its own, and shows loading rather than B's
    // notes.
    EXPECT_TRUE(onA.showsLoading());
    onA.entryRow()->noteField()->setText(QStringLiteral("second on A"));
    // The note goes to the section's own book, not to the one the provider currently holds.
    ASSERT_TRUE(test_support::waitFor(onA.addNote()));
    EXPECT_EQ(storedNotes(a).size(), 2);
    EXPECT_EQ(provider.notes().size(), 1);  // B's list did not get A's note
}

TEST_F(BookNotesTest, SectionShowsFiveTilesThenAllNotesAndAsksBeforeDeleting) {
    const QString a = addBook(QStringLiteral("A"));
    BookNoteProvider provider(BookNoteProvider::over(_backend->catalogue()));
    BookNotesSection& s = section(provider, a);
    EXPECT_EQ(s.findChild<QLabel*>(QStringLiteral("noNotesYet"))->text(), english()(QStringLiteral("no_notes_yet")));
    // Blanks only: nothing is sent, the fields stay.
    s.entryRow()->noteField()->setText(QStringLiteral("   "));
    s.entryRow()->pageField()->setText(QStringLiteral("3"));
    // A text of blanks counts as empty after trimming, so addNote answers false and the page typed
    // beside it is kept.
    EXPECT_FALSE(test_support::waitFor(s.addNote()));
    EXPECT_EQ(s.entryRow()->pageField()->text(), QStringLiteral("3"));
    EXPECT_TRUE(storedNotes(a).isEmpty());
    EXPECT_EQ(s.entryRow()->noteField()->maxLength(), 2000);

    // Exactly five notes still fit, so the link to all notes must not appear yet. The page equals
    // the number in the text, which is used to recognise a tile below.
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(test_support::waitFor(provider.createNote(a, QStringLiteral("note %1").arg(i), i)));
    EXPECT_EQ(s.shownNoteIds().size(), 5);
    EXPECT_FALSE(s.showsViewAll());
    ASSERT_TRUE(test_support::waitFor(provider.createNote(a, QStringLiteral("note 6"), std::nullopt)));
    // The sixth note pushes the oldest out of the section, which stays at five tiles and offers
    // the link instead.
    EXPECT_EQ(s.shownNoteIds().size(), 5);
    ASSERT_TRUE(s.showsViewAll());
    s.findChild<QPushButton*>(QStringLiteral("viewAllNotes"))->click();
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/books/") + a + QStringLiteral("/notes"));
    // The title travels with the route as an extra; "Dune" is the default title given by
    // section().
    EXPECT_EQ(_navigator.extras.last().toMap().value(QStringLiteral("bookTitle")).toString(), QStringLiteral("Dune"));

    // The tile shows its page; editing to blanks changes nothing; a real edit is stored.
    auto* tile = s.findChild<BookNoteTile*>(QStringLiteral("bookNoteTile-%1").arg(s.shownNoteIds()[1]));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->findChild<QLabel*>(QStringLiteral("notePage"))->text(), QStringLiteral("p. 5"));
    EXPECT_EQ(tile->dateText(), QStringLiteral("now"));
    // The id is kept because the edit replaces the tiles, and the new tile has to be found by it.
    const int editedId = tile->noteId();
    // One scripted answer whose text is only blanks; the edit must be given up, with text and page
    // left as they were.
    _prompts->edits = {NotePrompts::Edit{QStringLiteral("   "), QString()}};
    test_support::waitFor(book_notes::edit(&s, &provider, _prompts, tile->note()));
    EXPECT_EQ(provider.notes()[1].content(), QStringLiteral("note 5"));
    _prompts->edits = {NotePrompts::Edit{QStringLiteral(" note five "), QStringLiteral("0x10")}};
    test_support::waitFor(book_notes::edit(&s, &provider, _prompts, provider.notes()[1]));
    EXPECT_EQ(provider.notes()[1].content(), QStringLiteral("note five"));
    // The page goes through the same reading as a typed one: "0x10" is hexadecimal and gives 16.
    // The text loses its outer blanks.
    EXPECT_EQ(provider.notes()[1].page(), 16);

    // Delete: the tile asks; no keeps the note, yes removes it.
    // The edit reloads the list; its new tiles are shown on the next turn of the event loop.
    ASSERT_TRUE(spinUntil([&] {
        // Looked up afresh on every turn, since the earlier pointer may belong to a tile that has
        // been replaced. The button must also be visible before it is clicked.
        tile = s.findChild<BookNoteTile*>(QStringLiteral("bookNoteTile-%1").arg(editedId));
        return tile && tile->deleteButton()->isVisible();
    }));
    _prompts->confirm = false;
    test_support::waitFor(tile->requestDelete());
    // Still six after the refusal. The tile and its note must remain usable, because the same tile
    // is clicked next.
    EXPECT_EQ(storedNotes(a).size(), 6);
    _prompts->confirm = true;
    tile->deleteButton()->click();
    // The click starts the deletion without a task to wait on, so the core is polled until the
    // note has gone.
    ASSERT_TRUE(spinUntil([&] { return storedNotes(a).size() == 5; }));
    // One question for the refused deletion and one for the accepted one.
    EXPECT_EQ(_prompts->asked, 2);
    // With five notes left everything fits again, so the link disappears.
    ASSERT_TRUE(spinUntil([&] { return !s.showsViewAll(); }));
    EXPECT_FALSE(s.shownNoteIds().contains(editedId));
}

TEST_F(BookNotesTest, DictationSwitchDecidesTheButtonAndTheHint) {
    const QString a = addBook(QStringLiteral("A"));
    BookNoteProvider provider(BookNoteProvider::over(_backend->catalogue()));
    for (bool on : {true, false}) {
        // Set before the section is built, since each round checks a newly made section and not a
        // change in an open one.
        _theme->setSpeechToTextEnabled(on);
        BookNotesSection& s = section(provider, a);
        // With dictation off the button is not created at all, rather than hidden or disabled.
        EXPECT_EQ(s.entryRow()->speechButton() != nullptr, on);
        EXPECT_EQ(s.findChild<QLabel*>(QStringLiteral("notesSectionHint"))->text(),
                  english()(on ? QStringLiteral("notes_section_hint_speech") : QStringLiteral("notes_section_hint")));
    }
}

TEST_F(BookNotesTest, NotesScreenListsItsBookAndLooksRight) {
    const QString a = addBook(QStringLiteral("A"));
    BookNoteProvider provider(BookNoteProvider::over(_backend->catalogue()));
    test_support::waitFor(provider.loadNotes(a));
    // A text long enough to wrap in a window 520 wide, so the screenshot contains a card of more
    // than one line beside a short one.
    test_support::waitFor(provider.createNote(a, QStringLiteral("The spice must flow. A long note that wraps over more than one line of the card, "
                                                   "to see how the card grows with its text."),
                                42));
    test_support::waitFor(provider.createNote(a, QStringLiteral("Chapter two starts slowly."), std::nullopt));
    BookNotesScreen screen(a, deps(provider));
    screen.resize(520, 560);
    screen.show();
    ASSERT_TRUE(spinUntil([&] { return !screen.showsLoading(); }));
    EXPECT_EQ(screen.shownNoteIds().size(), 2);
    screen.entryRow()->noteField()->setText(QStringLiteral("third"));
    ASSERT_TRUE(test_support::waitFor(screen.addNote()));
    EXPECT_EQ(screen.shownNoteIds().size(), 3);
    // This checks only that something was drawn; how the screen looks has to be judged from the
    // saved image.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("book_notes_screen"))));

    for (const char* themeId : {"default", "dark"}) {
        // The theme is applied before the section is built, so the section is drawn with it from
        // the start.
        applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeId), QColor(0x2196F3)));
        BookNotesSection s(a, QStringLiteral("Dune"), deps(provider));
        s.resize(640, 420);
        s.show();
        ASSERT_TRUE(spinUntil([&] { return !s.shownNoteIds().isEmpty(); }));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(s, QStringLiteral("notes_section_") + QLatin1String(themeId))));
    }
}

}  // namespace
