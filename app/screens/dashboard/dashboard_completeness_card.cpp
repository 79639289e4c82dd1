/*
 * Builds a clickable dashboard card from the statistics of the fill provider and keeps it current.
 * The constructor lays out the labels and bar without values, connects the provider's change
 * signal to refresh() and calls refresh() once, so the first state and later ones take the same
 * path. A left click or an activating key ends in open(), which starts a coroutine that pushes the
 * page. The provider is held by reference and must outlive the card.
 */
#include "screens/dashboard/dashboard_completeness_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QVBoxLayout>

#include "corewire/records/core_metadata_fill.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/completeness_parts.h"
#include "screens/catalogue_tools/completeness_rules.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// Takes the navigator by value and keeps the location in the coroutine frame, so nothing here
// refers to the card: it may be destroyed while the push is still awaited.
QCoro::Task<> pushCompleteness(ShellNavigator* navigator) {
    const QString location = QStringLiteral("/library-completeness");
    co_await navigator->push(location);
}

}  // namespace

DashboardCompletenessCard::DashboardCompletenessCard(MetadataFillProvider& fill, ShellNavigator* navigator,
                                                     TranslateFn translate, QWidget* parent)
    : QFrame(parent), _fill(fill), _navigator(navigator), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("dashboardCompletenessCard"));
    const ThemeData& theme = ThemeData::current();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMaximumWidth(640);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The selector names the object, because QLabel is a QFrame too and a bare type selector would
    // put the border around the labels inside. It relies on the object name set above.
    setStyleSheet(QStringLiteral("QFrame#dashboardCompletenessCard { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 " QFrame#dashboardCompletenessCard:focus { border: 2px solid %3; }")
                      .arg(cssColor(theme.colors.surface), cssColor(theme.colors.outlineVariant), cssColor(theme.colors.primary)));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(completeness_parts::iconLabel(QStringLiteral("auto_fix_high"), theme.colors.primary, 28, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    QLabel* title = completeness_parts::plainLabel(tr_(QStringLiteral("completeness_card_title")), this, 16, true);
    title->setObjectName(QStringLiteral("dashboardCompletenessTitle"));
    names->addWidget(title);
    _subtitle = completeness_parts::plainLabel(QString(), this, 13);
    _subtitle->setObjectName(QStringLiteral("dashboardCompletenessSubtitle"));
    _subtitle->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    names->addWidget(_subtitle);
    top->addLayout(names, 1);
    _percent = completeness_parts::plainLabel(QString(), this, 28, true);
    _percent->setObjectName(QStringLiteral("dashboardCompletenessPercent"));
    _percent->setWordWrap(false);
    QFont heavy = _percent->font();
    heavy.setWeight(QFont::Black);
    _percent->setFont(heavy);
    top->addWidget(_percent, 0, Qt::AlignVCenter);
    top->addWidget(completeness_parts::iconLabel(QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 24, this), 0,
                   Qt::AlignVCenter);
    v->addLayout(top);
    _bar = completeness_parts::roundedBar(8, theme.colors.primary, this);
    _bar->setObjectName(QStringLiteral("dashboardCompletenessBar"));
    v->addWidget(_bar);
    connect(&_fill, &MetadataFillProvider::changed, this, &DashboardCompletenessCard::refresh);
    refresh();
}

// Without a translate function the key itself becomes the text.
QString DashboardCompletenessCard::tr_(const QString& key) const { return _translate ? _translate(key) : key; }

void DashboardCompletenessCard::refresh() {
    const std::optional<corewire::CoreCompletenessStats>& stats = _fill.stats();
    // The optional is tested before it is read; the early return below keeps the later uses of
    // stats valid.
    const bool shown = stats && stats->incomplete > 0;
    if (!shown) {
        hide();
        return;
    }
    const QString percent = QString::number(_fill.completionPercent());
    _subtitle->setText(completeness_rules::withValues(tr_(QStringLiteral("completeness_card_subtitle")),
                                                      {{QStringLiteral("count"), QString::number(stats->incomplete)}}));
    _percent->setText(percent + QLatin1Char('%'));
    // The bar is worked out from the counts, apart from the provider's percentage used for the
    // text. 30 complete of 40 owned gives 0.75, which on a maximum of 100 sets 75; fractions are
    // cut off. With nothing owned the ratio is 1.0, avoiding a division by zero.
    const double ratio = stats->ownedTotal > 0 ? double(stats->complete) / double(stats->ownedTotal) : 1.0;
    _bar->setValue(int(ratio * _bar->maximum()));
    // Renewed on each refresh that shows the card, so assistive tools get the same figure as the
    // label.
    setAccessibleName(completeness_rules::withValues(tr_(QStringLiteral("completeness_percent_label")),
                                                     {{QStringLiteral("percent"), percent}}));
    show();
}

void DashboardCompletenessCard::open() {
    if (_navigator) zone::spawn(pushCompleteness(_navigator));
}

void DashboardCompletenessCard::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release, and only inside the card, lets the user cancel a press by dragging off
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        open();
        event->accept();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void DashboardCompletenessCard::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the keypad one. Other keys go to the base class, so
    // that Tab and the parent's shortcuts keep working.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        open();
        event->accept();
        return;
    }
    QFrame::keyPressEvent(event);
}
