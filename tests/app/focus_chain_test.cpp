// The keyboard's way through the screens. The chain walker first (it finds a stop that has no
// place on screen, or looks the same with the focus, and a control that keeps the Tab key), and
// a control reached by Tab from outside its scroll area scrolled into view; then the whole
// application: every Tab stop of the main screens is one the user sees, the forms open with the
// keyboard in their first field in a narrow window too, and the contact form saves on Ctrl+S as
// it opens, its bar's Back and Save in the chain.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "corewire/records/core_book.h"
#include "data/repositories/contact_repository.h"
#include "models/book.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "root/app_root.h"
#include "screens/contacts/add_contact_screen.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/focus_chain.h"
#include "support/test_core.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/controls/tab_focus_in_view.h"

namespace {

using test_support::spinUntil;

QStringList namesOf(const QList<test_support::FocusStop>& stops) {
    QStringList out;
    for (const test_support::FocusStop& s : stops) out << (s.widget ? s.widget->objectName() : QString());
    return out;
}

// Only a stop with a problem gives an entry, so an empty list means that the walk reported
// nothing. The widget is read without a check: a stop that carries a problem must carry its widget
// too.
QStringList problemsOf(const QList<test_support::FocusStop>& stops) {
    QStringList out;
    for (const test_support::FocusStop& s : stops) {
        if (!s.problem.isEmpty()) out << s.widget->objectName() + QStringLiteral(": ") + s.problem;
    }
    return out;
}

// A text edit that keeps Tab, as one without tabChangesFocus does.
class TabKeepingEdit final : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    // False tells Qt's key handling that the focus did not move, so the Tab press goes on to the
    // editor's own key handler and the focus stays here, in both directions.
    bool focusNextPrevChild(bool) override { return false; }
};

TEST(FocusChainWalker, FindsTheStopsTheUserCannotSee) {
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    field->setObjectName("field");
    layout->addWidget(field);
    // A scroll area takes the focus itself and draws nothing for it.
    auto* area = new QScrollArea(&window);
    area->setObjectName("area");
    area->setFrameShape(QFrame::NoFrame);
    layout->addWidget(area);
    auto* button = new QPushButton("Go", &window);
    button->setObjectName("button");
    layout->addWidget(button);
    // No area left on screen: outside its parent's rectangle.
    auto* holder = new QWidget(&window);
    holder->setFixedSize(40, 10);
    layout->addWidget(holder);
    auto* hidden = new QPushButton("Away", holder);
    hidden->setObjectName("outside");
    // The holder is 40 wide and this button begins at x = 60, so its parent clips it away
    // entirely, although Qt still counts it as visible and lets it take the focus.
    hidden->setGeometry(60, 0, 30, 10);
    window.show();
    // Keyboard focus belongs to the active window; without this call the focus set next would not
    // become the application's focus widget.
    QApplication::setActiveWindow(&window);
    field->setFocus(Qt::TabFocusReason);
    const QList<test_support::FocusStop> stops = test_support::walkTabChain(&window);
    // The walk begins after the focused field and ends when it comes round to it, so "field"
    // stands last. The plain holder takes no focus and is not in the list.
    EXPECT_EQ(namesOf(stops), (QStringList{"area", "button", "outside", "field"}));
    EXPECT_EQ(problemsOf(stops), (QStringList{"area: looks the same with the focus", "outside: has no area on screen"}));
    EXPECT_FALSE(test_support::everyTabStopShows(&window));

    area->setFocusPolicy(Qt::NoFocus);
    hidden->setGeometry(0, 0, 30, 10);
    EXPECT_TRUE(test_support::everyTabStopShows(&window));

    // A control that keeps the Tab key ends the walk, and says so.
    auto* keeper = new TabKeepingEdit(&window);
    keeper->setObjectName("keeper");
    layout->addWidget(keeper);
    // A child added to a window already on screen is not visible at once, and Tab passes hidden
    // widgets by; the explicit show puts it in the chain before the walk.
    keeper->show();
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(problemsOf(test_support::walkTabChain(&window)), QStringList{"keeper: keeps the Tab key"});
}

TEST(TabFocusInView, AControlTabReachesFromOutsideItsScrollAreaComesIntoView) {
    tab_focus_in_view::install(*qApp);
    QWidget window;
    window.resize(300, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QPushButton("Save", &window);
    layout->addWidget(bar);
    auto* area = new QScrollArea(&window);
    // The area itself must not be a stop, or Tab from the bar would land on it and not on the
    // first field.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QList<QLineEdit*> fields;
    for (int i = 0; i < 12; ++i) {
        fields << new QLineEdit(content);
        column->addWidget(fields.last());
    }
    area->setWidget(content);
    layout->addWidget(area);
    window.show();
    QApplication::setActiveWindow(&window);
    struct Case {
        const char* what;
        QLineEdit* scrolledAway;
        QWidget* from;
        Qt::Key key;
        QLineEdit* reached;
    };
    // The bar comes before the fields in the chain, so Tab enters at the first one, while
    // Shift+Tab goes back past the start and wraps round to the last.
    const Case cases[] = {
        {"Tab from the bar to the first field", nullptr, bar, Qt::Key_Tab, fields.first()},
        {"Shift+Tab from the bar to the last field", fields.first(), bar, Qt::Key_Backtab, fields.last()},
    };
    for (const Case& c : cases) {
        // The end opposite to the target is brought into view first. The Tab case names no widget,
        // so the last field is used and the first one scrolls out above.
        area->ensureWidgetVisible(c.scrolledAway ? c.scrolledAway : fields.last());
        // Field positions are relative to the content, whose own position is the scroll offset:
        // with the content at y = -100, a field at y = 10 lies at -90 in the viewport. The target
        // has to start out of sight, or the check below would pass with no scrolling.
        ASSERT_TRUE(area->viewport()->rect().intersected(c.reached->geometry().translated(content->pos())).isEmpty()) << c.what;
        c.from->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(c.from, c.key);
        ASSERT_EQ(QApplication::focusWidget(), c.reached) << c.what;
        const QRect shown = c.reached->geometry().translated(content->pos());
        EXPECT_TRUE(area->viewport()->rect().contains(shown)) << c.what;
    }
}

class FocusChainTest : public startup_test::NativeAppTest {
protected:
    Router& router() { return _root->router(); }
    QWidget* window() { return _root->window(); }

    // The window is sized before the start, so the first screen is laid out at that width. A
    // failed ASSERT returns from this helper only, not from the test that called it.
    void startAt(const QString& location, QSize size) {
        window()->resize(size);
        _root->start(location);
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
        QApplication::setActiveWindow(window());
    }

    // Stores the book straight in the core, without a form, and waits for the task to end, so the
    // book exists before the caller goes on. With no status given, readingStatus stays as
    // makeCoreBook left it.
    QString addStoredBook(const char* title, const char* status = nullptr) {
        corewire::CoreBook book = corewire::makeCoreBook(title, true, false);
        book.author = std::string("Frank Herbert");
        if (status) book.readingStatus = std::string(status);
        const corewire::CoreBook created = test_support::waitFor(test_support::core().createBook(book));
        return QString::fromStdString(*created.id);
    }

    // Opens a page over the current one; the push ends with the page (or the root).
    void push(const QString& location, const QVariant& extra = {}) {
        // Awaiting the push here would hold the test until the page closes, so it runs on its own.
        // The lambda takes its data as parameters, which are copied into the coroutine's frame;
        // captures would die with the temporary lambda at the end of this statement.
        zone::spawn([](Router* r, QString where, QVariant handed) -> QCoro::Task<> { co_await r->push(where, handed); }(
            &router(), location, extra));
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
    }

    // Once the page's own loads and first focus are over.
    static void settle() { test_support::spinFor(std::chrono::milliseconds(300)); }

    // A focused widget without an object name gives an empty string, so "(nothing)" in a failure
    // message means that no widget had the focus at all.
    static QString focusName() {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(nothing)");
    }
};

TEST_F(FocusChainTest, EveryTabStopOfTheMainScreensIsOneTheUserSees) {
    const QString id = addStoredBook("Dune");
    // A book being read brings the recent activity strip above the list.
    addStoredBook("Emma", "reading");
    startAt(QStringLiteral("/books"), QSize(1100, 800));
    // The walk must not meet a list that is still loading; the two rows are the books stored
    // above. Until the library screen is the current one, the cast gives null and the wait goes
    // on.
    ASSERT_TRUE(spinUntil([&] {
        auto* library = qobject_cast<LibraryScreen*>(router().currentScreen());
        return library && !library->booksTab()->isLoading() && library->booksTab()->model()->rowCount() == 2;
    }));
    struct Case {
        QString location;
        int width;
        bool pushed;
    };
    const Case cases[] = {
        {"/books", 1100, false},           {"/books", 480, false},        {"/books/" + id, 1100, false},
        {"/settings", 1100, false},        {"/contacts", 1100, false},    {"/profile", 1100, false},
        {"/network", 1100, false},         {"/requests", 1100, false},    {"/books/add", 1100, true},
        {"/books/add", 480, true},         {"/contacts/add", 1100, true},
    };
    for (const Case& c : cases) {
        window()->resize(c.width, 800);
        // A pushed page lies over the screen of an earlier case and is popped below, so the next
        // push starts from that same screen.
        if (c.pushed) {
            push(c.location);
        } else {
            router().go(c.location);
            ASSERT_TRUE(spinUntil([&] { return router().location() == c.location; })) << c.location.toStdString();
        }
        settle();
        EXPECT_TRUE(test_support::everyTabStopShows(window())) << c.location.toStdString() << " at " << c.width;
        if (c.pushed) {
            router().pop();
            settle();
        }
    }
}

TEST_F(FocusChainTest, FormsOpenWithTheKeyboardInTheirFirstField) {
    const QString id = addStoredBook("Dune");
    startAt(QStringLiteral("/books"), QSize(1100, 800));
    const Book book = test_support::waitFor(test_support::core().getBook(id));
    struct Case {
        QString location;
        QVariant extra;
        int width;
        const char* field;
    };
    const Case cases[] = {
        {"/books/add", {}, 480, "titleField"},
        {"/books/add", {}, 1100, "titleField"},
        {"/books/" + id + "/edit", QVariant::fromValue(book), 480, "titleField"},
        {"/contacts/add", {}, 480, "contactNameField"},
    };
    for (const Case& c : cases) {
        const std::string what = c.location.toStdString() + " at " + std::to_string(c.width);
        window()->resize(c.width, 800);
        settle();
        push(c.location, c.extra);
        ASSERT_TRUE(spinUntil([&] { return focusName() == QLatin1String(c.field); })) << what << ": " << focusName().toStdString();
        // Typing goes into the field: a space presses no button of the bar.
        auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(field, nullptr) << what;
        // The edit form opens with "Dune" in the field; once selected, it is replaced by the
        // typing, so "A B" is the expected text in each case.
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("A B"));
        // Gives a button pressed by the space time to act; only after that does an unchanged
        // location show that none was.
        settle();
        EXPECT_EQ(field->text(), QStringLiteral("A B")) << what;
        EXPECT_EQ(router().location(), c.location) << what;
        // Back without the change.
        field->setText(c.extra.isValid() ? book.title() : QString());
        // The field is back at its opening text, "Dune" in the edit case and empty in the others.
        // The pop also ends the push started for this case.
        router().pop();
        settle();
    }
}

TEST_F(FocusChainTest, TheContactFormSavesOnCtrlSAsItOpensAndTabReachesItsBar) {
    startAt(QStringLiteral("/contacts"), QSize(1100, 800));
    push(QStringLiteral("/contacts/add"));
    ASSERT_TRUE(spinUntil([&] { return focusName() == QLatin1String("contactNameField"); })) << focusName().toStdString();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Moreau"));
    // Sent to the field that has the focus on opening, with no click or Tab before it, so the
    // shortcut has to work from there. The return to "/contacts" is what the test waits for before
    // it reads the stored contacts.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return router().location() == QLatin1String("/contacts"); }));
    const QList<Contact> stored = test_support::waitFor(_root->context().contacts().getContacts());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().name(), QStringLiteral("Moreau"));

    push(QStringLiteral("/contacts/add"));
    ASSERT_TRUE(spinUntil([&] { return focusName() == QLatin1String("contactNameField"); })) << focusName().toStdString();
    const QStringList chain = namesOf(test_support::walkTabChain(window()));
    EXPECT_TRUE(chain.contains("contactFormBack")) << chain.join(' ').toStdString();
    EXPECT_TRUE(chain.contains("contactFormSave")) << chain.join(' ').toStdString();
    EXPECT_EQ(chain.last(), "contactNameField") << "the round comes back to the name";
    router().pop();
}

}  // namespace
