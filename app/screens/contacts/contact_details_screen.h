#pragma once

// The page of one contact: its header, the borrowing button, the cards of its fields, and the
// edit action, after which the page shows the contact as stored.

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "screens/contacts/contact_screen_deps.h"

class QAbstractButton;
class QPushButton;
class QVBoxLayout;
class ShellAppBarSlot;

class ContactDetailsScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactDetailsScreen)

public:
    ContactDetailsScreen(Contact contact, ContactScreenDeps deps, QWidget* parent = nullptr);
    ~ContactDetailsScreen() override;

    const Contact& contact() const { return _contact; }
    // Null when borrowing is off.
    QPushButton* borrowButton() const { return _borrow; }
    // What the bar's edit action runs (also Ctrl+E).
    void edit();
    bool idle() const { return _running == 0; }
    int rebuilds() const { return _rebuilds; }

private:
    QCoro::Task<> editContact();
    QCoro::Task<> borrow();
    void rebuild();
    QString translate(const QString& key) const;

    Contact _contact;
    ContactScreenDeps _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QVBoxLayout* _body = nullptr;
    QPointer<QWidget> _content;
    QPushButton* _borrow = nullptr;
    int _running = 0;
    int _rebuilds = 0;
};
