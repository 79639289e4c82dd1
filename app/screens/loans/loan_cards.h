#pragma once

// The cards of the loans given and the copies borrowed: one row of a model per card, painted by
// a delegate (cover, texts, a state badge and the return button) in a list view. The whole card
// opens its book by click, Enter or Space; Tab reaches the list, then the focused card's button.

#include <functional>

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

// The card's look of a state: its label and colour.
struct LoanBadge {
    QString label;
    QColor color;
};

struct LoanCardContent {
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

    bool operator==(const LoanCardContent& other) const;
};

// One card: what it shows, what keeps it the same card across loads, and its two actions.
struct LoanCard {
    QString key;
    LoanCardContent content;
    std::function<void()> onOpen;
    std::function<void()> onReturn;
};

class LoanCardModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanCardModel)

public:
    enum Role {
        ContentRole = Qt::UserRole + 1,  // the card's LoanCardContent
        KeyRole,
        BadgeRole,        // the badge's label
        ReturnLabelRole,  // empty without a button
    };

    explicit LoanCardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the cards: rows that stay keep their place and change in place, the rest come as
    // one removal and one insertion, so the view keeps its scroll and its current card.
    void setCards(QList<LoanCard> cards);
    const LoanCard& card(int row) const { return _cards.at(row); }
    const QList<LoanCard>& cards() const { return _cards; }

    void open(int row) const;
    void giveBack(int row) const;

private:
    QList<LoanCard> _cards;
};

// Paints a card as the card widgets looked; sizes a card by its texts at the view's width.
class LoanCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanCardDelegate)

public:
    explicit LoanCardDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the return button of the card in `option.rect` lies; empty without one.
    QRect returnButtonRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Whether the card's button, not the card, has the keyboard focus (painted so).
    void setButtonFocusRow(int row) { _buttonFocusRow = row; }

private:
    int _buttonFocusRow = -1;
};

// The list of cards: the mouse and the keyboard act on the card under them.
class LoanCardListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoanCardListView)

public:
    enum class Part { Card, ReturnButton };

    explicit LoanCardListView(QWidget* parent = nullptr);

    void setCardModel(LoanCardModel* model);
    LoanCardModel* cardModel() const { return _model; }
    Part focusedPart() const { return _part; }
    // The return button of a row in viewport coordinates; empty without one or off the view.
    QRect returnButtonRect(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void setPart(Part part);
    bool hasButton(const QModelIndex& index) const;

    LoanCardModel* _model = nullptr;
    LoanCardDelegate* _delegate = nullptr;
    Part _part = Part::Card;
    QPersistentModelIndex _pressed;
};

namespace loan_cards {

inline const QColor kOverdueRed{0xD3, 0x2F, 0x2F};
inline const QColor kActiveGreen{0x2E, 0x7D, 0x32};
inline const QColor kBorrowedBlue{0x19, 0x76, 0xD2};
inline const QColor kReturnedGrey{0x75, 0x75, 0x75};

}  // namespace loan_cards

Q_DECLARE_METATYPE(LoanCardContent)
