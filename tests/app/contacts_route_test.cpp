// The contacts through their real routes in the whole application, by keyboard: the address book
// reached in the shell, a contact added through "/contacts/add" and handed back to the list, its
// page opened with the Contact handed along, edited from the page's bar and shown as stored.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include "models/contact.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/contacts/add_contact_screen.h"
#include "screens/contacts/contact_details_screen.h"
#include "screens/contacts/contact_list_cards.h"
#include "screens/contacts/contacts_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;

class ContactsRouteTest : public startup_test::NativeAppTest {};

template <typename Screen>
Screen* shownScreen(Router& router) {
    return qobject_cast<Screen*>(router.currentScreen());
}

TEST_F(ContactsRouteTest, AddOpenAndEditAContactByKeyboard) {
    _root->window()->resize(900, 760);
    _root->start(QStringLiteral("/books"));
    Router& router = _root->router();
    ASSERT_TRUE(spinUntil([&] { return router.location() == QStringLiteral("/books"); }));
    router.go(QStringLiteral("/contacts"));
    ContactsScreen* list = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (list = shownScreen<ContactsScreen>(router)) && list->loadsApplied() >= 1 && list->idle(); }));
    EXPECT_TRUE(list->contacts().isEmpty());

    // The add button, by keyboard: the form, whose Enter saves and hands the contact back.
    list->addButton()->setFocus();
    QTest::keyClick(list->addButton(), Qt::Key_Space);
    AddContactScreen* form = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (form = shownScreen<AddContactScreen>(router)) != nullptr; }));
    EXPECT_EQ(router.location(), QStringLiteral("/contacts/add"));
    QTest::keyClicks(form->field(AddContactScreen::Field::name), QStringLiteral("Moreau"));
    QTest::keyClicks(form->field(AddContactScreen::Field::firstName), QStringLiteral("Ada"));
    QTest::keyClicks(form->field(AddContactScreen::Field::email), QStringLiteral("ada@example.org"));
    test_support::saveScreenshot(*_root->window(), QStringLiteral("contact_form_in_shell"));
    QTest::keyClick(form->field(AddContactScreen::Field::email), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        list = shownScreen<ContactsScreen>(router);
        return list && list->idle() && list->contacts().size() == 1;
    }));
    EXPECT_EQ(router.location(), QStringLiteral("/contacts"));
    EXPECT_EQ(list->contacts().first().fullName(), QStringLiteral("Ada Moreau"));
    test_support::saveScreenshot(*_root->window(), QStringLiteral("contacts_list_in_shell"));

    // Enter on the row: the page, with the contact handed along.
    list->list()->setFocus();
    list->list()->setCurrentIndex(list->model()->index(0));
    QTest::keyClick(list->list(), Qt::Key_Return);
    ContactDetailsScreen* page = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (page = shownScreen<ContactDetailsScreen>(router)) != nullptr; }));
    const QString id = *list->contacts().first().id();
    EXPECT_EQ(router.location(), QStringLiteral("/contacts/") + id);
    EXPECT_EQ(page->contact().email(), QStringLiteral("ada@example.org"));
    test_support::saveScreenshot(*_root->window(), QStringLiteral("contact_page_in_shell"));

    // The bar's edit action: the form of this contact; saving brings the page back, reloaded.
    QAbstractButton* edit = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (edit = _root->window()->findChild<QAbstractButton*>(QStringLiteral("contactEditAction"))); }));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return (form = shownScreen<AddContactScreen>(router)) != nullptr; }));
    EXPECT_TRUE(form->isEditing());
    QLineEdit* name = form->field(AddContactScreen::Field::name);
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Moreau-Lee"));
    QTest::keyClick(name, Qt::Key_Return);
    // The page's earlier content may still await its deletion, hidden: the name shown is the one
    // of the visible header.
    const auto shownName = [&] {
        for (const QLabel* label : page->findChildren<QLabel*>(QStringLiteral("contactFullName"))) {
            if (label->isVisibleTo(page)) return label->text();
        }
        return QString();
    };
    ASSERT_TRUE(spinUntil([&] {
        page = shownScreen<ContactDetailsScreen>(router);
        return page && page->idle() && page->contact().name() == QLatin1String("Moreau-Lee") &&
               shownName() == QLatin1String("Ada Moreau-Lee");
    }));

    // Back to the list, which reads the contacts again.
    router.pop();
    ASSERT_TRUE(spinUntil([&] {
        list = shownScreen<ContactsScreen>(router);
        return list && list->idle() && !list->contacts().isEmpty() && list->contacts().first().name() == QLatin1String("Moreau-Lee");
    }));
    // Without the contact handed along, the page's route shows the address book.
    router.go(QStringLiteral("/contacts/") + id);
    ASSERT_TRUE(spinUntil([&] { return shownScreen<ContactsScreen>(router) != nullptr; }));
}

}  // namespace
