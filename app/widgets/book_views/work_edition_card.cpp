/*
 * Lays out one work as a card: title, author, a carousel with one slide per edition, and a footer
 * with dots, count and action button. The carousel leads: its pageChanged signal sets _index and
 * moves the dots, and a click on the button passes the edition at _index to the select callback.
 * Slides are built in the order of _editions, and the code relies on a page number being an index
 * into that list.
 */
#include "widgets/book_views/work_edition_card.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/edition_labels.h"
#include "widgets/book_views/edition_views.h"
#include "widgets/controls/material_icon.h"

WorkEditionCard::WorkEditionCard(const QString& title, const std::optional<QString>& author, QList<BookMetadata> editions,
                                 Options options, QWidget* parent)
    : QWidget(parent), _editions(std::move(editions)), _options(std::move(options)) {
    setObjectName(QStringLiteral("workEditionCard"));
    const ThemeData& theme = ThemeData::current();
    // Read from the member, since the `options` parameter was already moved from. Without a
    // translator the keys themselves are shown.
    const TranslateFn& t = _options.translate;
    const auto tr_ = [&t](const char* key) { return t ? t(QLatin1String(key)) : QString::fromLatin1(key); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("workTitle"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPixelSize(16);
    heading->setFont(headingFont);
    // Leaves room for two lines and 2 spare pixels: a line spacing of 19 gives 40. A longer title
    // is cut off there, which keeps its height bounded.
    heading->setMaximumHeight(QFontMetrics(headingFont).lineSpacing() * 2 + 2);
    column->addWidget(heading);
    // A missing or empty author adds no label, so no blank line is left under the title.
    if (author && !author->isEmpty()) {
        auto* by = new QLabel(author->toUpper(), this);
        by->setObjectName(QStringLiteral("workAuthor"));
        by->setTextFormat(Qt::PlainText);
        QFont f = by->font();
        f.setPixelSize(11);
        by->setFont(f);
        by->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
        column->addWidget(by);
    }
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant.name()));
    column->addWidget(divider);

    QList<QWidget*> pages;
    for (qsizetype i = 0; i < _editions.size(); ++i) {
        EditionSlide::Look look;
        look.publisherPrefix = QStringLiteral("Ed. ");
        look.languageLabel = edition_labels::workLanguageLabel;
        look.showSummary = true;
        // Only an edition without a cover address of its own gets a fallback, worked out from the
        // whole list and its position in it.
        if (!edition_labels::nonEmptyText(_editions.at(i).coverUrl)) look.fallbackCover = edition_labels::fallbackCover(_editions, i);
        pages.append(new EditionSlide(title, _editions.at(i), look, nullptr));
    }
    _carousel = new EditionCarousel(pages, 180, this);
    _carousel->setObjectName(QStringLiteral("workCarousel"));
    _carousel->setAccessibleName(title);
    column->addWidget(_carousel);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(8);
    // With a single edition there is nothing to page through: _dots and _count stay null, and a
    // stretch takes their place so that the button keeps to the right.
    if (_editions.size() >= 2) {
        auto* paging = new QVBoxLayout();
        paging->setSpacing(2);
        _dots = new EditionPageDots(static_cast<int>(_editions.size()), static_cast<int>(_editions.size()), 20, this);
        _dots->setObjectName(QStringLiteral("workDots"));
        paging->addWidget(_dots, 0, Qt::AlignHCenter);
        _count = new QLabel(QString::number(_editions.size()) + u' ' + tr_("editions"), this);
        _count->setObjectName(QStringLiteral("workEditionCount"));
        _count->setTextFormat(Qt::PlainText);
        QFont f = _count->font();
        f.setPixelSize(11);
        _count->setFont(f);
        paging->addWidget(_count, 0, Qt::AlignHCenter);
        footer->addLayout(paging, 1);
    } else {
        footer->addStretch(1);
    }
    _action = new QPushButton(material_icon::icon(_options.actionIcon, theme.colors.onPrimary, 18), t ? t(_options.actionLabelKey) : _options.actionLabelKey, this);
    _action->setObjectName(QStringLiteral("workAction"));
    _action->setAutoDefault(true);
    _action->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 16px; padding: 6px 14px; "
                                          "font-weight: bold; border: none; } QPushButton:focus { border: 2px solid %3; }")
                               .arg(theme.colors.primary.name(), theme.colors.onPrimary.name(), theme.colors.onSurface.name()));
    // The index is read at the moment of the click, so the edition handed over is the one last
    // reported by the carousel. With no callback or an index outside the list the click does
    // nothing.
    connect(_action, &QPushButton::clicked, this, [this] {
        if (_options.select && _index >= 0 && _index < _editions.size()) _options.select(_editions.at(_index));
    });
    footer->addWidget(_action, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(footer);

    connect(_carousel, &EditionCarousel::pageChanged, this, [this](int page) {
        _index = page;
        // Null for a single edition.
        if (_dots) _dots->setCurrent(page);
    });
    // Tab goes from the carousel to the button, so an edition can be picked before it is acted on.
    setTabOrder(_carousel, _action);
}

// Goes through the carousel and leaves _index alone; that follows when pageChanged arrives, which
// keeps page, dots and action in step.
void WorkEditionCard::showEdition(int index) { _carousel->setCurrentPage(index); }

// Paints the card's background and border; the child widgets draw on top of it.
void WorkEditionCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool focused = isAncestorOf(focusWidget()) && focusWidget() == _carousel;
    p.setPen(QPen(focused ? theme.colors.primary : theme.colors.outlineVariant, focused ? 2 : 1));
    // A theme may leave the card colour invalid, in which case the surface colour fills in.
    p.setBrush(theme.card.color.isValid() ? theme.card.color : theme.colors.surface);
    // The half-pixel inset puts a 1 pixel outline inside the widget, on whole pixels, instead of
    // half outside its edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
