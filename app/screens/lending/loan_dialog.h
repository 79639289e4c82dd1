#pragma once

// The dialog in which the user chooses to whom a book is lent: a borrower of the address book or
// a connected library. It fetches its own list and answers the choice; the caller lends. With
// nobody to lend to, it offers to make a contact, and comes back with that contact chosen.

#include <functional>
#include <optional>

#include <QDialog>
#include <QList>
#include <qcoro/qcorotask.h>

#include "models/contact.h"
#include "models/loan_recipient.h"
#include "utils/translation_lookup.h"

class LendingBackend;
class PeersBackend;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedWidget;
struct Peer;

// Where the dialog reads its recipients from.
struct LoanDialogSources {
    // The borrowers of the address book.
    LendingBackend* lending = nullptr;
    // The peers.
    PeersBackend* peers = nullptr;
    // The new contact's form: the contact made, or nothing when it was left. Unset: no offer.
    std::function<QCoro::Task<std::optional<Contact>>()> newContact;
};

namespace loan_dialog_rules {

// Appends a PeerRecipient for each library whose connection is "accepted", in list order; a
// peer without a usable id is left out.
void appendAcceptedPeers(const QList<Peer>& peers, QList<LoanRecipient>& into);
// The display name of a peer (an empty one counts), else its name; a contact's full name.
QString recipientLabel(const LoanRecipient& recipient);
// "person" or "devices".
QString recipientIcon(const LoanRecipient& recipient);

}  // namespace loan_dialog_rules

class LoanDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanDialog)

public:
    // The dialog's answer when the user asks for a new contact.
    static constexpr int kNewContact = 2;

    // `chosen`: a contact to start with selected (one just made), listed even if it is no borrower.
    LoanDialog(LoanDialogSources sources, TranslateFn translate, QWidget* parent = nullptr,
               std::optional<Contact> chosen = std::nullopt);
    ~LoanDialog() override;

    // Opens the dialog over `context`'s window: the recipient chosen, or nothing on cancel. A new
    // contact asked for closes the dialog for the form, then opens it again with that contact.
    static QCoro::Task<std::optional<LoanRecipient>> choose(QWidget* context, LoanDialogSources sources,
                                                            TranslateFn translate);

    bool isLoading() const { return _loading; }
    const QList<LoanRecipient>& recipients() const { return _recipients; }
    const std::optional<LoanRecipient>& selected() const { return _selected; }
    QComboBox* recipientField() const { return _field; }
    QPushButton* lendButton() const { return _lend; }
    QLabel* emptyText() const { return _empty; }
    QPushButton* newContactButton() const { return _newContact; }

signals:
    void loaded();

private:
    QCoro::Task<> fetchRecipients();
    void rebuild();
    QString tr_(const QString& key) const;

    LoanDialogSources _sources;
    TranslateFn _translate;
    std::optional<Contact> _chosen;
    QList<LoanRecipient> _recipients;
    std::optional<LoanRecipient> _selected;
    bool _loading = true;
    QStackedWidget* _pages = nullptr;
    QComboBox* _field = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _newContact = nullptr;
    QPushButton* _lend = nullptr;
};
