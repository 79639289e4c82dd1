#pragma once

// One card per loan given and per copy borrowed: cover, texts, a state badge and the return
// button. The whole card opens its book by click, Enter or Space; Tab reaches the card and then
// its button.

#include <functional>
#include <optional>

#include <QColor>
#include <QFrame>
#include <QString>

#include "utils/translation_lookup.h"

class QPushButton;

// The card's look of a state: its label and colour.
struct LoanBadge {
    QString label;
    QColor color;
};

class LoanCardFrame final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanCardFrame)

public:
    struct Content {
        QString title;
        QString coverUrl;
        // "Lent to: Ada", or empty for none.
        QString personLine;
        QString startDate;
        QString dueDate;
        bool dueLate = false;
        LoanBadge badge;
        // Without a label, no button.
        QString returnLabel;
        // Marks the card as a button for assistive technologies.
        bool announceAsButton = true;
    };

    LoanCardFrame(Content content, std::function<void()> onOpen, std::function<void()> onReturn, QWidget* parent = nullptr);

    QPushButton* returnButton() const { return _return; }
    const Content& content() const { return _content; }
    void open();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Content _content;
    std::function<void()> _onOpen;
    QPushButton* _return = nullptr;
};

namespace loan_cards {

inline const QColor kOverdueRed{0xD3, 0x2F, 0x2F};
inline const QColor kActiveGreen{0x2E, 0x7D, 0x32};
inline const QColor kBorrowedBlue{0x19, 0x76, 0xD2};
inline const QColor kReturnedGrey{0x75, 0x75, 0x75};

}  // namespace loan_cards
