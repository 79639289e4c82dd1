/*
 * Asks the user who a book goes to, in a modal dialog that loads its own list. The constructor
 * builds three stacked pages (spinner, chooser, nobody) and starts fetchRecipients(), which
 * gathers contacts and accepted peers, fills the combo box and ends the loading state. rebuild()
 * derives the visible page, the default button and the focus from _loading, _recipients and
 * _selected, so a change to any of these has to be followed by a call to it. The static choose()
 * runs the dialog in a loop, reopening it after the new contact's form, and returns the answer.
 */
#include "screens/lending/loan_dialog.h"

#include <cmath>
#include <stdexcept>

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "backends/lending_backend.h"
#include "models/contact.h"
#include "backends/peers_backend.h"
#include "models/peer.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace loan_dialog_rules {

void appendAcceptedPeers(const QList<Peer>& peers, QList<LoanRecipient>& into) {
    for (const Peer& peer : peers) {
        if (peer.status != QStringLiteral("accepted") || peer.id <= 0) continue;
        PeerRecipient recipient;
        recipient.id = peer.id;
        recipient.name = peer.name;
        recipient.displayName = peer.displayName;
        into.append(recipient);
    }
}

QString recipientLabel(const LoanRecipient& recipient) {
    if (const auto* peer = std::get_if<PeerRecipient>(&recipient)) return peer->displayName.value_or(peer->name);
    // Relies on the variant holding a contact whenever it holds no peer; with a further
    // alternative std::get would throw here.
    return std::get<ContactRecipient>(recipient).contact.fullName();
}

QString recipientIcon(const LoanRecipient& recipient) {
    return std::holds_alternative<PeerRecipient>(recipient) ? QStringLiteral("devices") : QStringLiteral("person");
}

}  // namespace loan_dialog_rules

// The pages are added in the order rebuild() counts on: 0 spinner, 1 chooser, 2 nobody. rebuild()
// dereferences the field and both buttons, so it can run only once they have been created.
LoanDialog::LoanDialog(LoanDialogSources sources, TranslateFn translate, QWidget* parent, std::optional<Contact> chosen)
    : QDialog(parent), _sources(std::move(sources)), _translate(std::move(translate)), _chosen(std::move(chosen)) {
    setObjectName(QStringLiteral("loanDialog"));
    setWindowTitle(tr_(QStringLiteral("lend_book_title")));
    setModal(true);
    setMinimumWidth(320);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(24, 20, 24, 16);
    v->setSpacing(14);
    auto* title = new QLabel(tr_(QStringLiteral("lend_book_title")), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    v->addWidget(title);

    _pages = new QStackedWidget(this);
    auto* loading = new QWidget(_pages);
    auto* lv = new QHBoxLayout(loading);
    lv->addStretch(1);
    lv->addWidget(new ProgressSpinner(ThemeData::current().colors.primary, 32, 3, loading));
    lv->addStretch(1);
    _pages->addWidget(loading);

    auto* choose = new QWidget(_pages);
    auto* cv = new QVBoxLayout(choose);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->setSpacing(8);
    auto* prompt = new QLabel(tr_(QStringLiteral("select_contact_lend")), choose);
    prompt->setWordWrap(true);
    cv->addWidget(prompt);
    auto* label = new QLabel(tr_(QStringLiteral("filter_borrowers")), choose);
    label->setObjectName(QStringLiteral("recipientFieldLabel"));
    label->setStyleSheet(style_sheets::smallInk(ThemeData::current().colors.onSurfaceVariant.name()));
    cv->addWidget(label);
    _field = new QComboBox(choose);
    _field->setObjectName(QStringLiteral("recipientField"));
    _field->setEditable(false);
    _field->setPlaceholderText(tr_(QStringLiteral("filter_borrowers")));
    _field->setMinimumHeight(44);
    _field->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _field->setMinimumContentsLength(12);
    label->setBuddy(_field);
    cv->addWidget(_field);
    connect(_field, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means no row is current; it is ignored, so an earlier selection is kept rather
        // than cleared.
        if (index < 0 || index >= _recipients.size()) return;
        _selected = _recipients[index];
        rebuild();
    });
    _pages->addWidget(choose);

    auto* nobody = new QWidget(_pages);
    auto* nv = new QVBoxLayout(nobody);
    nv->setContentsMargins(0, 0, 0, 0);
    nv->setSpacing(12);
    _empty = new QLabel(tr_(QStringLiteral("no_borrowers_found")), nobody);
    _empty->setObjectName(QStringLiteral("noBorrowersText"));
    _empty->setWordWrap(true);
    nv->addWidget(_empty);
    _newContact = new QPushButton(material_icon::icon(QStringLiteral("person_add"), ThemeData::current().colors.primary, 18),
                                  tr_(QStringLiteral("lender_new_contact")), nobody);
    _newContact->setObjectName(QStringLiteral("loanDialogNewContact"));
    _newContact->setProperty("variant", QStringLiteral("outlined"));
    _newContact->setMinimumHeight(40);
    _newContact->setVisible(static_cast<bool>(_sources.newContact));
    // Closes with 2, which differs from QDialog's Rejected (0) and Accepted (1), so choose() can
    // tell this answer from a cancel.
    connect(_newContact, &QPushButton::clicked, this, [this] { done(kNewContact); });
    nv->addWidget(_newContact, 0, Qt::AlignLeft);
    _pages->addWidget(nobody);
    v->addWidget(_pages);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(tr_(QStringLiteral("cancel")), this);
    cancel->setObjectName(QStringLiteral("loanDialogCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    _lend = new QPushButton(tr_(QStringLiteral("lend_btn")), this);
    _lend->setObjectName(QStringLiteral("loanDialogLend"));
    connect(_lend, &QPushButton::clicked, this, [this] {
        if (_selected) accept();
    });
    row->addWidget(cancel);
    row->addWidget(_lend);
    v->addLayout(row);
    rebuild();
    // A QCoro task starts at once and runs to its first suspension. With neither backend set it
    // finishes inside the constructor, and loaded() is emitted before a caller can connect to it.
    zone::spawn(fetchRecipients());
}

LoanDialog::~LoanDialog() = default;

QString LoanDialog::tr_(const QString& key) const { return _translate ? _translate(key) : key; }

QCoro::Task<> LoanDialog::fetchRecipients() {
    // The dialog can be destroyed while a request is pending. Each await is therefore followed by
    // a check of this pointer before a member is touched, after a failed request as well as a
    // successful one.
    QPointer<LoanDialog> self(this);
    QList<LoanRecipient> fresh;
    const LoanDialogSources sources = _sources;
    if (sources.lending) {
        try {
            const std::optional<QString> borrower = QStringLiteral("borrower");
            const std::optional<int> anyLibrary;
            const std::optional<QString> anyBook;
            const QList<Contact> contacts = co_await sources.lending->getContacts(borrower, anyLibrary, anyBook);
            for (const Contact& c : contacts) fresh.append(ContactRecipient{c});
        } catch (...) {
            // A failed source is logged and skipped, so the other one still fills the list. If
            // both fail, the list is empty and the nobody page appears, unless a chosen contact
            // was passed in.
            qWarning().noquote() << QStringLiteral("Failed to fetch borrower contacts: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    if (sources.peers) {
        try {
            const QList<Peer> peers = co_await sources.peers->getPeers();
            loan_dialog_rules::appendAcceptedPeers(peers, fresh);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Failed to fetch peers for loan dialog: ") + errorText(std::current_exception());
        }
        if (!self) co_return;
    }
    // A contact just made is the one chosen, even when its type keeps it off the borrowers.
    std::optional<int> chosenAt;
    if (_chosen) {
        for (int i = 0; i < fresh.size() && !chosenAt; ++i) {
            const auto* c = std::get_if<ContactRecipient>(&fresh[i]);
            // The id is tested for presence first: two empty optionals compare equal, so a contact
            // without an id would otherwise match a chosen one without an id.
            if (c && c->contact.id() && c->contact.id() == _chosen->id()) chosenAt = i;
        }
        if (!chosenAt) {
            // Added at the end, so its index is the new size less one: after three fetched
            // recipients it is row 3 of four.
            fresh.append(ContactRecipient{*_chosen});
            chosenAt = int(fresh.size()) - 1;
        }
    }
    _recipients = fresh;
    _loading = false;
    const QColor person = ThemeData::current().colors.onSurfaceVariant;
    const QColor devices = ThemeData::current().colors.primary;
    {
        // Filling the field must not reach the currentIndexChanged handler, which would select and
        // rebuild halfway through. The block ends with this scope, so the user's own choices are
        // still signalled.
        const QSignalBlocker quiet(_field);
        _field->clear();
        // Rows are added in the order of _recipients, because the handler uses the row number as
        // an index into that list.
        for (const LoanRecipient& r : _recipients) {
            const bool peer = std::holds_alternative<PeerRecipient>(r);
            _field->addItem(material_icon::icon(loan_dialog_rules::recipientIcon(r), peer ? devices : person, 20),
                            loan_dialog_rules::recipientLabel(r));
        }
        // Without a chosen contact the index is -1: the placeholder shows and the user has to pick
        // someone before lending.
        _field->setCurrentIndex(chosenAt.value_or(-1));
    }
    // Set by hand, since the blocked signal did not run the handler that normally does it.
    if (chosenAt) _selected = _recipients[*chosenAt];
    rebuild();
    emit loaded();
}

void LoanDialog::rebuild() {
    // True while the spinner page is still showing, so it has to be read before the page is
    // switched. It limits the focus moves below to the first rebuild after loading; later ones,
    // such as after a choice, leave the focus where it is.
    const bool hadFocus = _pages->currentIndex() == 0;
    _pages->setCurrentIndex(_loading ? 0 : _recipients.isEmpty() ? 2 : 1);
    _lend->setEnabled(_selected.has_value());
    // Enter goes to the lend button once someone is selected, and to the new contact button below
    // when there is nobody to choose.
    _lend->setDefault(_selected.has_value());
    const bool nobody = !_loading && _recipients.isEmpty() && _sources.newContact;
    _newContact->setDefault(nobody);
    if (hadFocus && !_loading && !_recipients.isEmpty()) _field->setFocus(Qt::OtherFocusReason);
    if (hadFocus && nobody) _newContact->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<std::optional<LoanRecipient>> LoanDialog::choose(QWidget* context, LoanDialogSources sources,
                                                             TranslateFn translate) {
    // `context` itself is compared with null just to know whether a caller was given; this pointer
    // tells whether that caller still exists. Both are checked after an await, before the next
    // dialog is opened over the window.
    const QPointer<QWidget> caller(context);
    std::optional<Contact> made;
    while (true) {
        QPointer<LoanDialog> dialog = new LoanDialog(sources, translate, context ? context->window() : nullptr, made);
        // The dialog is read after its answer, then dropped.
        const int code = co_await awaitDialog(dialog);
        std::optional<LoanRecipient> answer;
        // The dialog may have been destroyed along with its parent during the await, in which case
        // there is no answer. The selection is copied out before deleteLater().
        if (dialog && code == QDialog::Accepted) answer = dialog->selected();
        if (dialog) dialog->deleteLater();
        if (code != kNewContact || !sources.newContact) co_return answer;
        if (context && !caller) co_return std::nullopt;
        // The form, then the dialog again: with the contact made, or as it was when none was.
        std::optional<Contact> fromForm = co_await sources.newContact();
        if (context && !caller) co_return std::nullopt;
        if (fromForm) made = std::move(fromForm);
    }
}
