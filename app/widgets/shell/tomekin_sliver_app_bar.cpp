#include "widgets/shell/tomekin_sliver_app_bar.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "widgets/shell/tomekin_app_bar.h"

TomekinSliverAppBar::TomekinSliverAppBar(TomekinAppBar* bar, QAbstractScrollArea* content, bool forceElevated,
                                         QWidget* parent)
    : QWidget(parent), _bar(bar), _content(content), _forceElevated(forceElevated) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(content, 1);
    connect(content->verticalScrollBar(), &QScrollBar::valueChanged, this, &TomekinSliverAppBar::onScrolled);
}

bool TomekinSliverAppBar::barShown() const { return !_bar->isHidden(); }

void TomekinSliverAppBar::onScrolled(int value) {
    const int delta = value - _lastValue;
    _lastValue = value;
    // Floating and snapping: any move up brings the whole bar back; a move down past the bar's
    // own height sends it away.
    if (value <= 0 || delta < 0) {
        _bar->setVisible(true);
    } else if (delta > 0 && value > _bar->preferredHeight()) {
        _bar->setVisible(false);
    }
}
