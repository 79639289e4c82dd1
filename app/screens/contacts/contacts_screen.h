#pragma once

// The address book: every contact, a person or a place, opened on its page; a new contact;
// and the own contact card with the banner that invites the user to fill it.

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "screens/contacts/contact_screen_deps.h"

class ContactPromptBanner;
class QLabel;
class ContactListModel;
class QListView;
class QPushButton;
class QVBoxLayout;
class ShellAppBarSlot;

class ContactsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactsScreen)

public:
    explicit ContactsScreen(ContactScreenDeps deps, QWidget* parent = nullptr);
    ~ContactsScreen() override;

    QListView* list() const { return _list; }
    ContactListModel* model() const { return _model; }
    QPushButton* addButton() const { return _add; }
    // Null without a directory provider.
    QPushButton* ownCardButton() const { return _ownCard; }
    // Null while the prompt is not offered.
    ContactPromptBanner* banner() const;
    const QList<Contact>& contacts() const { return _contacts; }
    int loadsApplied() const { return _loads; }
    bool idle() const { return _running == 0; }

    void reload();

private:
    QCoro::Task<> load();
    QCoro::Task<> openContact(int row);
    QCoro::Task<> addContact();
    QCoro::Task<> openOwnCard();
    QCoro::Task<> loadPrompt();
    void showContacts();
    void refreshBanner();
    QString translate(const QString& key) const;

    ContactScreenDeps _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QVBoxLayout* _bannerSlot = nullptr;
    QPointer<ContactPromptBanner> _banner;
    ContactListModel* _model = nullptr;
    QListView* _list = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _add = nullptr;
    QPushButton* _ownCard = nullptr;
    QList<Contact> _contacts;
    bool _bannerDismissed = false;
    int _loads = 0;
    int _running = 0;
    quint64 _generation = 0;
};
