#include "screens/loans/loan_cards.h"

#include <QAccessible>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/fixed_colors.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

constexpr int kLoanCoverWidth = 48;
constexpr int kLoanCoverHeight = 72;

QWidget* loanCoverFallback(QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setAlignment(Qt::AlignCenter);
    box->setFixedSize(kLoanCoverWidth, kLoanCoverHeight);
    box->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), QColor(0x9E, 0x9E, 0x9E), 22, box->devicePixelRatioF()));
    box->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.18); border-radius: 6px;"));
    return box;
}

// A title of at most two lines, the second ending in an ellipsis when the text runs on.
class LoanCardTitle final : public QWidget {
public:
    LoanCardTitle(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setAccessibleName(_text);
    }
    const QString& text() const { return _text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(linesAt(width).size()) * fontMetrics().lineSpacing(); }
    QSize sizeHint() const override { return {240, heightForWidth(240)}; }
    QSize minimumSizeHint() const override { return {40, fontMetrics().lineSpacing()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        const QStringList lines = linesAt(width());
        const QFontMetrics fm = fontMetrics();
        for (int i = 0; i < lines.size(); ++i) {
            painter.drawText(QRect(0, i * fm.lineSpacing(), width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
    }

private:
    QStringList linesAt(int width) const {
        if (width <= 0) return {_text};
        QTextLayout layout(_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        QStringList lines;
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            if (lines.size() == 1) {
                // The second line takes the rest, cut short with an ellipsis.
                lines << fontMetrics().elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            lines << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        if (lines.isEmpty()) lines << QString();
        return lines;
    }

    QString _text;
};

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
    // Cover | texts | badge, the return button under the badge's column so the texts keep
    // the width in a narrow window.
    auto* row = new QGridLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setHorizontalSpacing(12);
    row->setVerticalSpacing(8);

    // Cover.
    if (_content.coverUrl.isEmpty()) {
        row->addWidget(loanCoverFallback(this), 0, 0, 2, 1, Qt::AlignTop);
    } else {
        auto* cover = new CachedBookCover(this);
        cover->setCoverSize(kLoanCoverWidth, kLoanCoverHeight);
        cover->setFixedSize(kLoanCoverWidth, kLoanCoverHeight);
        cover->setBorderRadius(6);
        cover->setPlaceholder(loanCoverFallback(nullptr));
        cover->setErrorView(loanCoverFallback(nullptr));
        cover->setTitle(_content.title);
        cover->setCoverUrl(_content.coverUrl);
        row->addWidget(cover, 0, 0, 2, 1, Qt::AlignTop);
    }

    // Texts.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = new LoanCardTitle(_content.title, this);
    title->setObjectName(QStringLiteral("loanCardTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    title->setFont(bold);
    texts->addWidget(title);
    if (!_content.personLine.isEmpty()) {
        auto* person = text_labels::plain(_content.personLine, this);
        person->setObjectName(QStringLiteral("loanCardPerson"));
        person->setForegroundRole(QPalette::PlaceholderText);
        person->setWordWrap(true);
        texts->addWidget(person);
    }
    // One label, so the dates wrap in a narrow window.
    const QColor late = palette().color(QPalette::Base).lightness() < 128 ? loan_cards::kOverdueRed.lighter(150) : loan_cards::kOverdueRed;
    const QString grey = fixed_colors::kQuietGrey.name();
    QString dates;
    if (!_content.startDate.isEmpty()) dates += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(grey, _content.startDate.toHtmlEscaped());
    if (!_content.startDate.isEmpty() && !_content.dueDate.isEmpty()) dates += QStringLiteral("<span style=\"color:%1\"> - </span>").arg(grey);
    if (!_content.dueDate.isEmpty()) {
        dates += _content.dueLate
                     ? QStringLiteral("<span style=\"color:%1; font-weight:bold\">%2</span>").arg(late.name(), _content.dueDate.toHtmlEscaped())
                     : QStringLiteral("<span style=\"color:%1\">%2</span>").arg(grey, _content.dueDate.toHtmlEscaped());
    }
    if (!dates.isEmpty()) {
        auto* line = new QLabel(dates, this);
        line->setObjectName(QStringLiteral("loanCardDates"));
        line->setTextFormat(Qt::RichText);
        line->setWordWrap(true);
        line->setProperty("late", _content.dueLate);
        texts->addWidget(line);
    }
    texts->addStretch(1);
    row->addLayout(texts, 0, 1);
    row->setColumnStretch(1, 1);

    // State.
    auto* badge = text_labels::plain(_content.badge.label, this);
    badge->setObjectName(QStringLiteral("loanCardBadge"));
    // On a dark page the state colours are lightened to stay readable.
    const bool darkPage = palette().color(QPalette::Base).lightness() < 128;
    const QColor c = darkPage ? _content.badge.color.lighter(170) : _content.badge.color;
    badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2,%3,%4,0.15); border-radius: 8px; padding: 3px 8px;"
                                        " font-weight: 600;")
                             .arg(c.name())
                             .arg(c.red())
                             .arg(c.green())
                             .arg(c.blue()));
    badge->setAlignment(Qt::AlignCenter);
    row->addWidget(badge, 0, 2, Qt::AlignRight | Qt::AlignTop);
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
        row->addWidget(_return, 1, 1, 1, 2, Qt::AlignRight);
    }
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
