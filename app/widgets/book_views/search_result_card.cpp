#include "widgets/book_views/search_result_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/edition_labels.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/edition_views.h"
#include "widgets/controls/material_icon.h"

namespace {

// Turns an absent field into an empty string, so that the code below mostly needs a single
// isEmpty() test for both cases.
QString resultCardText(const std::optional<QString>& field) { return field.value_or(QString()); }

// Opaque, from the low 24 bits of the title's hash.
QColor resultTitleColor(const QString& title) { return QColor::fromRgb(0xFF000000u | (qHash(title, 0) & 0xFFFFFFu)); }

// While the image loads: a tinted box with the title's initial.
class ResultCoverLoading final : public QWidget {
public:
    ResultCoverLoading(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Box and letter share one colour, the box at a quarter of its opacity. The hash has a
        // fixed seed, so a title keeps its colour from one paint to the next.
        QColor tint = resultTitleColor(_title);
        tint.setAlphaF(0.25);
        p.fillRect(rect(), tint);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(32);
        p.setFont(f);
        p.setPen(resultTitleColor(_title));
        // An empty title has no first character, which leaves just the tinted box.
        p.drawText(rect(), Qt::AlignCenter, _title.left(1).toUpper());
    }

private:
    QString _title;
};

// When the image fails: a diagonal gradient of the title colour with the title in white.
class ResultCoverFailed final : public QWidget {
public:
    ResultCoverFailed(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Both ends are the same colour and differ in alpha alone, from 0.8 at the top left to 0.4
        // at the bottom right, so what lies behind shows through more towards the end.
        QColor from = resultTitleColor(_title);
        QColor to = from;
        from.setAlphaF(0.8);
        to.setAlphaF(0.4);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, from);
        g.setColorAt(1, to);
        p.fillRect(rect(), g);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(Qt::white);
        const QFontMetrics m(f);
        // The title is elided as if it were one line three boxes long, then wrapped. A widget 100
        // wide leaves a box of 88, so 264 pixels less two average characters, which allow for the
        // room that wrapping leaves unused at line ends.
        const QRect box = rect().adjusted(6, 6, -6, -6);
        // At most three lines.
        const QString shown = m.elidedText(_title, Qt::ElideRight, box.width() * 3 - m.averageCharWidth() * 2);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, shown);
    }

private:
    QString _title;
};

// Plain text keeps any markup in a service's data from being rendered. The background is written
// as #rrggbb, so an alpha in the given colour is dropped.
QLabel* resultBadge(const QString& text, const QColor& background, QWidget* parent) {
    auto* badge = new QLabel(text, parent);
    badge->setTextFormat(Qt::PlainText);
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 4px; padding: 1px 6px; "
                                        "font-size: 10px; font-weight: bold; }")
                             .arg(background.name()));
    return badge;
}

}  // namespace

// The result is needed only during construction. The options are moved into the member first, and
// everything below reads them from there, as the parameter is empty of its callbacks by then.
SearchResultCard::SearchResultCard(const BookMetadata& result, Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setObjectName(QStringLiteral("searchResultCard"));
    setFixedHeight(160);
    // Lets the card take focus by Tab and by click; without it keyPressEvent would not get the
    // keys that run the tap.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const ThemeData& theme = ThemeData::current();
    const TranslateFn& t = _options.translate;
    const QString title = resultCardText(result.title);
    const QString author = resultCardText(result.author);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 12, 0);
    row->setSpacing(12);
    auto* cover = new CachedBookCover(this);
    cover->setObjectName(QStringLiteral("resultCover"));
    cover->setCoverSize(100, 160);
    cover->setFixedSize(100, 160);
    cover->setFit(Qt::KeepAspectRatioByExpanding);
    cover->setTitle(author.isEmpty() ? title : title + QStringLiteral(", ") + author);
    cover->setPlaceholder(new ResultCoverLoading(title, cover));
    cover->setErrorView(new ResultCoverFailed(title, cover));
    cover->setCoverUrl(resultCardText(result.coverUrl));
    row->addWidget(cover);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 10, 0, 10);
    column->setSpacing(4);
    _title = new QLabel(title.isEmpty() ? QStringLiteral("Unknown Title") : title, this);
    _title->setObjectName(QStringLiteral("resultTitle"));
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    QFont titleFont = _title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    _title->setFont(titleFont);
    // Room for two wrapped lines: with a line spacing of 18 the limit is 38 pixels. Text beyond
    // that is cut off by the label's height, not elided.
    _title->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    // With the width hint ignored, a long title cannot force the card wider than its list; the
    // same holds for the author and details below.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_title);
    _author = new QLabel((author.isEmpty() ? QStringLiteral("Unknown Author") : author).toUpper(), this);
    _author->setObjectName(QStringLiteral("resultAuthor"));
    _author->setTextFormat(Qt::PlainText);
    QFont small = _author->font();
    small.setPixelSize(11);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    _author->setFont(small);
    _author->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    _author->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_author);

    QStringList details;
    // Only parts that exist are joined, so a year without a publisher gives "1999" with no
    // dangling separator, and both give "1999 • Publisher".
    if (result.publicationYear && !result.publicationYear->isEmpty()) details.append(*result.publicationYear);
    const QString publisher = resultCardText(result.publisher);
    if (!publisher.isEmpty()) details.append(publisher);
    _details = new QLabel(details.join(QStringLiteral(" • ")), this);
    _details->setObjectName(QStringLiteral("resultDetails"));
    _details->setTextFormat(Qt::PlainText);
    // A hidden label takes no space in the column, while detailsText() can still read its empty
    // text.
    _details->setVisible(!details.isEmpty());
    QFont detailFont = _details->font();
    detailFont.setPixelSize(12);
    _details->setFont(detailFont);
    _details->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(_details);
    column->addStretch(1);

    auto* badges = new QHBoxLayout();
    badges->setSpacing(6);
    const edition_labels::SourceBadge badge = edition_labels::sourceBadge(resultCardText(result.source));
    _source = resultBadge(edition_labels::sourceBadgeText(badge), edition_views::sourceColor(badge), this);
    _source->setObjectName(QStringLiteral("resultSource"));
    badges->addWidget(_source);
    const QString language = resultCardText(result.language);
    // Without a language no badge is built and the pointer stays null, which languageBadgeText()
    // has to check for.
    if (!language.isEmpty()) {
        _language = resultBadge(language.toUpper(), material_palette::kBlueGrey, this);
        _language->setObjectName(QStringLiteral("resultLanguage"));
        badges->addWidget(_language);
    }
    badges->addStretch(1);
    _action = new QToolButton(this);
    _action->setObjectName(QStringLiteral("resultAction"));
    _action->setIcon(material_icon::icon(_options.actionIcon, theme.colors.onPrimary, 22));
    _action->setIconSize(QSize(22, 22));
    _action->setFixedSize(40, 40);
    // The argument of value_or is evaluated even when a label is given, so the test of the
    // translate function is needed in both cases. Without one the key itself is the tooltip.
    const QString tip = _options.actionLabel.value_or(t ? t(QStringLiteral("add_to_library")) : QStringLiteral("add_to_library"));
    _action->setToolTip(tip);
    _action->setAccessibleName(tip);
    // A radius of 20 is half the fixed size of 40, which makes the button a circle; change the two
    // together.
    _action->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 20px; border: none; } "
                                          "QToolButton:focus { border: 2px solid %2; }")
                               .arg(theme.colors.primary.name(), theme.colors.onSurface.name()));
    // The button handles its own mouse events, so a click on it does not also run the card's tap.
    connect(_action, &QToolButton::clicked, this, [this] {
        if (_options.action) _options.action();
    });
    badges->addWidget(_action);
    column->addLayout(badges);
    row->addLayout(column, 1);
    setAccessibleName(_title->text());
}

QString SearchResultCard::titleText() const { return _title->text(); }
QString SearchResultCard::authorText() const { return _author->text(); }
QString SearchResultCard::detailsText() const { return _details->text(); }
QString SearchResultCard::sourceBadgeText() const { return _source->text(); }
QString SearchResultCard::languageBadgeText() const { return _language ? _language->text() : QString(); }

// The tap runs on release, and only if the pointer is still over the card: dragging off before
// letting go cancels it. With no tap set the event goes on to the base class.
void SearchResultCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _options.tap) {
        _options.tap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// Both Enter keys and Space act like a click. Other keys, or a card without a tap, go to the base
// class so that a parent can use them.
void SearchResultCard::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) && _options.tap) {
        _options.tap();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SearchResultCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel border on pixel centres, which keeps it sharp and
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // QWidget repaints itself when focus comes or goes, so the border follows without a focus
    // handler here.
    p.setPen(QPen(hasFocus() ? theme.colors.primary : theme.colors.outlineVariant, hasFocus() ? 2 : 1));
    p.setBrush(theme.card.color.isValid() ? theme.card.color : theme.colors.surface);
    p.drawRoundedRect(box, 12, 12);
}
