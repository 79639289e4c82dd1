#include "screens/loans/loan_cards.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/cached_book_cover.h"
#include "widgets/material_icon.h"

namespace {

constexpr int kCoverWidth = 48;
constexpr int kCoverHeight = 72;

QWidget* loanCoverFallback(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedSize(kCoverWidth, kCoverHeight);
    box->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), QColor(0x9E, 0x9E, 0x9E), 22, box->devicePixelRatioF()));
    box->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.18); border-radius: 6px;"));
    return box;
}

QLabel* loanCardLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

LoanCardFrame::LoanCardFrame(Content content, std::function<void()> onOpen, std::function<void()> onReturn, QWidget* parent)
    : QFrame(parent), _content(std::move(content)), _onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("loanCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFrameShape(QFrame::StyledPanel);
    setAccessibleName(_content.title);
    if (_content.announceAsButton) setAccessibleDescription(QStringLiteral("button"));
    setStyleSheet(QStringLiteral(
        "#loanCard { border: 1px solid palette(mid); border-radius: 12px; background: palette(base); }"
        "#loanCard:focus { border: 2px solid palette(highlight); }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    // Cover.
    if (_content.coverUrl.isEmpty()) {
        row->addWidget(loanCoverFallback(this), 0, Qt::AlignTop);
    } else {
        auto* cover = new CachedBookCover(this);
        cover->setCoverSize(kCoverWidth, kCoverHeight);
        cover->setFixedSize(kCoverWidth, kCoverHeight);
        cover->setBorderRadius(6);
        cover->setPlaceholder(loanCoverFallback(nullptr));
        cover->setErrorView(loanCoverFallback(nullptr));
        cover->setTitle(_content.title);
        cover->setCoverUrl(_content.coverUrl);
        row->addWidget(cover, 0, Qt::AlignTop);
    }

    // Texts.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = loanCardLabel(_content.title, this);
    title->setObjectName(QStringLiteral("loanCardTitle"));
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 4);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    title->setFont(bold);
    texts->addWidget(title);
    if (!_content.personLine.isEmpty()) {
        auto* person = loanCardLabel(_content.personLine, this);
        person->setObjectName(QStringLiteral("loanCardPerson"));
        person->setForegroundRole(QPalette::PlaceholderText);
        person->setWordWrap(true);
        texts->addWidget(person);
    }
    auto* dates = new QHBoxLayout;
    dates->setSpacing(0);
    const QString grey = QStringLiteral("color: #8A8A8A;");
    if (!_content.startDate.isEmpty()) {
        auto* start = loanCardLabel(_content.startDate, this);
        start->setObjectName(QStringLiteral("loanCardStart"));
        start->setStyleSheet(grey);
        dates->addWidget(start);
    }
    if (!_content.startDate.isEmpty() && !_content.dueDate.isEmpty()) {
        auto* dash = loanCardLabel(QStringLiteral(" - "), this);
        dash->setStyleSheet(grey);
        dates->addWidget(dash);
    }
    if (!_content.dueDate.isEmpty()) {
        auto* due = loanCardLabel(_content.dueDate, this);
        due->setObjectName(QStringLiteral("loanCardDue"));
        due->setProperty("late", _content.dueLate);
        due->setStyleSheet(_content.dueLate ? QStringLiteral("color: %1; font-weight: bold;").arg(loan_cards::kOverdueRed.name())
                                            : grey);
        dates->addWidget(due);
    }
    dates->addStretch(1);
    texts->addLayout(dates);
    texts->addStretch(1);
    row->addLayout(texts, 1);

    // State.
    auto* state = new QVBoxLayout;
    state->setSpacing(8);
    auto* badge = loanCardLabel(_content.badge.label, this);
    badge->setObjectName(QStringLiteral("loanCardBadge"));
    const QColor c = _content.badge.color;
    badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.15); border-radius: 8px; padding: 3px 8px;"
                                        " font-weight: 600;")
                             .arg(c.name())
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue()));
    badge->setAlignment(Qt::AlignCenter);
    state->addWidget(badge, 0, Qt::AlignRight);
    if (!_content.returnLabel.isEmpty()) {
        _return = new QPushButton(material_icon::icon(QStringLiteral("check"), Qt::white, 18), _content.returnLabel, this);
        _return->setObjectName(QStringLiteral("loanCardReturn"));
        _return->setFocusPolicy(Qt::StrongFocus);
        _return->setAccessibleName(_content.returnLabel + QStringLiteral(": ") + _content.title);
        _return->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: white; border: none; border-radius: 8px; padding: 6px 12px; font-weight: 600; }"
            "QPushButton:focus { border: 2px solid palette(highlight); }")
                                   .arg(loan_cards::kActiveGreen.name()));
        connect(_return, &QPushButton::clicked, this, [onReturn = std::move(onReturn)] {
            if (onReturn) onReturn();
        });
        state->addWidget(_return, 0, Qt::AlignRight);
    }
    state->addStretch(1);
    row->addLayout(state);
}

void LoanCardFrame::open() {
    if (_onOpen) _onOpen();
}

void LoanCardFrame::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void LoanCardFrame::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        return;
    }
    QFrame::keyPressEvent(event);
}
