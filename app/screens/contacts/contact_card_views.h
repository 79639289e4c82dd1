#pragma once

// The own contact card: its three fields (saved as the user types), its audience (who may see
// it, with a warning when nobody may), the banner that invites the user to fill it, and the
// sheet holding both views. The card and audience live in HubDirectoryProvider.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class HubDirectoryProvider;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class ContactCardFields final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactCardFields)

public:
    ContactCardFields(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent = nullptr);

    QLineEdit* emailField() const { return _email; }
    QLineEdit* phoneField() const { return _phone; }
    QPlainTextEdit* noteField() const { return _note; }
    bool seeded() const { return _seeded; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> seed();

    HubDirectoryProvider& _hub;
    QLineEdit* _email = nullptr;
    QLineEdit* _phone = nullptr;
    QPlainTextEdit* _note = nullptr;
    bool _seedStarted = false;
    bool _seeded = false;
};

class ContactAudienceFields final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactAudienceFields)

public:
    ContactAudienceFields(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent = nullptr);

    QCheckBox* pairedBox() const { return _paired; }
    QCheckBox* directoryBox() const { return _directory; }
    // Shown when a card with something in it may be seen by nobody.
    QLabel* nobodyWarning() const { return _nobody; }

private:
    void refresh();

    HubDirectoryProvider& _hub;
    TranslateFn _translate;
    QCheckBox* _paired = nullptr;
    QCheckBox* _directory = nullptr;
    QLabel* _nobody = nullptr;
};

// "contact_prompt_title" with a button that opens the card's sheet and a close button.
class ContactPromptBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactPromptBanner)

public:
    ContactPromptBanner(TranslateFn translate, std::function<void()> openSheet, std::function<void()> onDismiss,
                        QWidget* parent = nullptr);
    QPushButton* actionButton() const { return _action; }
    QPushButton* closeButton() const { return _close; }

private:
    QPushButton* _action = nullptr;
    QPushButton* _close = nullptr;
};

// The sheet of the own card: texts, the fields, the audience and "done".
class ContactCardSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContactCardSheet)

public:
    ContactCardSheet(HubDirectoryProvider& hub, TranslateFn translate, QWidget* parent);
    QSize sizeHint() const override;
    ContactCardFields* fields() const { return _fields; }
    ContactAudienceFields* audience() const { return _audience; }
    QPushButton* doneButton() const { return _done; }

protected:
    QWidget* initialFocus() const override;

private:
    ContactCardFields* _fields = nullptr;
    ContactAudienceFields* _audience = nullptr;
    QPushButton* _done = nullptr;
};

namespace contact_card_prompt {

// Registered with the directory, an empty own card, and an active follower.
bool shouldOfferContactPrompt(const HubDirectoryProvider& hub);
// Shows the sheet over `context`'s window; completes when it closed.
QCoro::Task<> showContactCardSheet(QWidget* context, HubDirectoryProvider& hub, TranslateFn translate);

}  // namespace contact_card_prompt
