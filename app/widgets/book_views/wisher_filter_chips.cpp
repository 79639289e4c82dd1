/*
 * Builds a scrolling row of chips, first one for no filter and then one per wisher in the given
 * order. The selection passed in settles each chip's colours and what a click on it will report. A
 * click changes no filter here; it passes the new choice, or none, to the callback.
 */
#include "widgets/book_views/wisher_filter_chips.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/filter_chip_style.h"
#include "widgets/controls/material_icon.h"

WisherFilterChips::WisherFilterChips(QStringList wishers, std::optional<QString> selectedWisher, OnSelected onSelected,
                                     TranslateFn translate, QWidget* parent)
    : QWidget(parent), _wishers(std::move(wishers)), _selected(std::move(selectedWisher)), _onSelected(std::move(onSelected)) {
    setObjectName(QStringLiteral("wisherFilterChips"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // With nobody to filter by, the row collapses to no height and has no chips, so chip() returns
    // null even for the "all" chip.
    if (_wishers.isEmpty()) {
        setFixedHeight(0);
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the strip grow to the view's width, where the trailing stretch keeps the chips to the
    // left; a strip wider than the view scrolls.
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(style_sheets::clearScrollAreaFrame());
    auto* strip = new QWidget(scroll);
    strip->setObjectName(QStringLiteral("wisherChipStrip"));
    // Bound to the object name so that the transparent background does not spread to the chips
    // inside.
    strip->setStyleSheet(QStringLiteral("#wisherChipStrip { background: transparent; }"));
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(12, 0, 12, 6);
    row->setSpacing(6);
    const ThemeData& theme = ThemeData::current();
    auto add = [&](const std::optional<QString>& name, const QString& label) {
        auto* b = new QToolButton(strip);
        b->setObjectName(QStringLiteral("wisherChip"));
        b->setToolButtonStyle(name ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
        b->setCursor(Qt::PointingHandCursor);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setMinimumHeight(filter_chip::kMinimumHeight);
        b->setCheckable(true);
        // Two absent values compare equal, so the "all" chip is checked when nothing is selected.
        // A selected name missing from the list leaves every chip unchecked.
        const bool selected = _selected == name;
        b->setChecked(selected);
        b->setText(label);
        b->setAccessibleName(label);
        const QColor ink = selected ? theme.colors.primary : theme.colors.onSurface;
        if (name) b->setIcon(material_icon::icon(QStringLiteral("favorite"), ink, 14));
        b->setStyleSheet(filter_chip::styleSheet(theme, selected));
        // Selecting a reader narrows to that reader; unselecting any chip shows them all.
        connect(b, &QToolButton::clicked, this, [this, name, selected] {
            if (!_onSelected) return;
            // Uses the state from construction, because the click has already flipped the button's
            // own checked state. The "all" chip has no name and reports none either way.
            _onSelected(selected ? std::nullopt : name);
        });
        row->addWidget(b);
        _chips << b;
    };
    add(std::nullopt, translate(QStringLiteral("filter_all")));
    for (const QString& name : _wishers) add(name, name);
    row->addStretch(1);
    scroll->setWidget(strip);
    // Measured once the chips are in, with room kept for the scroll bar so that it does not cover
    // them when it appears.
    scroll->setFixedHeight(strip->sizeHint().height() + scroll->horizontalScrollBar()->sizeHint().height());
    outer->addWidget(scroll);
}

QToolButton* WisherFilterChips::chip(const std::optional<QString>& wisher) const {
    if (_chips.isEmpty()) return nullptr;
    if (!wisher) return _chips.first();
    const qsizetype at = _wishers.indexOf(*wisher);
    // The "all" chip holds index 0, so wishers sit one further on: in a list of A and B, B is at 1
    // and its chip at 2. An unknown name gives null, a repeated one its first chip.
    return at < 0 ? nullptr : _chips.at(at + 1);
}
