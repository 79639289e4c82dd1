/*
 * Builds the small widgets and colours the completeness screen is put together from: labels, note
 * boxes, chips, progress bars, a brief message and a yes/no dialog. The colour functions turn the
 * theme into container and ink colours, mixing a tint of their own where the theme leaves one
 * unset. The widget functions write such colours into style sheets as fixed values at creation, so
 * a widget made here keeps them until it is styled or built again. No state is kept between calls.
 */
#include "screens/catalogue_tools/completeness_parts.h"

#include <chrono>

#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace completeness_parts {

namespace {

// Linear blend per channel: share 0 gives the surface, 1 the ink. White with black at 0.10 gives
// 0.9 in each channel, a light grey. Alpha is not carried over, so the result is opaque even for
// translucent input.
QColor mixedWithInk(const QColor& surface, const QColor& ink, double share) {
    return QColor::fromRgbF(surface.redF() * (1 - share) + ink.redF() * share,
                            surface.greenF() * (1 - share) + ink.greenF() * share,
                            surface.blueF() * (1 - share) + ink.blueF() * share);
}

}  // namespace

QColor highestSurface(const ThemeData& theme) { return mixedWithInk(theme.colors.surface, theme.colors.onSurface, 0.10); }
// The theme's own colour wins; the fallback is 78% surface and 22% secondary.
QColor secondaryContainer(const ThemeData& theme) {
    return theme.colors.secondaryContainer.value_or(mixedWithInk(theme.colors.surface, theme.colors.secondary, 0.22));
}
// Falls back separately from the container, so a theme may set just one of the pair. The mixed
// container is still mostly surface, which is why the ink for surfaces goes with it.
QColor onSecondaryContainer(const ThemeData& theme) {
    return theme.colors.onSecondaryContainer.value_or(theme.colors.onSurface);
}
QColor errorContainer(const ThemeData& theme) {
    return theme.colors.errorContainer.value_or(mixedWithInk(theme.colors.surface, theme.colors.error, 0.18));
}
QColor onErrorContainer(const ThemeData& theme) { return theme.colors.onErrorContainer.value_or(theme.colors.onSurface); }

// Bold here means DemiBold; otherwise the weight is passed as unset, not as normal.
QLabel* plainLabel(const QString& text, QWidget* parent, int pixelSize, bool bold) {
    return text_labels::wrapped(text, parent, {.pixelSize = pixelSize, .weight = bold ? std::optional(QFont::DemiBold) : std::nullopt});
}

// The box owns the layout handed out through row; callers that add nothing may pass null.
QFrame* noteBox(QWidget* parent, const QColor& background, QBoxLayout** row, const QString& objectName) {
    auto* box = new QFrame(parent);
    const QString name = objectName.isEmpty() ? QStringLiteral("completenessNote") : objectName;
    box->setObjectName(name);
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // also give labels inside the box the background and round corners.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }").arg(name, cssColor(background)));
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(12);
    if (row) *row = layout;
    return box;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    return text_labels::icon(icon, color, size, parent);
}

QLabel* chip(const QString& text, ChipStyle style, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    QColor bg = highestSurface(theme), fg = theme.colors.onSurface, border = theme.colors.outlineVariant;
    QString shown = text;
    if (style == ChipStyle::added) {
        bg = secondaryContainer(theme);
        fg = onSecondaryContainer(theme);
        // A border in the background's colour can't be seen but still takes its 1px, so chips of
        // all styles have the same outer measures.
        border = bg;
        shown = QStringLiteral("✓ ") + text;
    } else if (style == ChipStyle::warning) {
        bg = errorContainer(theme);
        fg = onErrorContainer(theme);
        border = bg;
    }
    auto* label = new QLabel(shown, parent);
    label->setObjectName(style == ChipStyle::warning ? QStringLiteral("chipWarning")
                         : style == ChipStyle::added ? QStringLiteral("chipAdded")
                                                     : QStringLiteral("chipNeutral"));
    // Keeps text that looks like markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                                        " padding: 2px 8px; font-size: 12px; }")
                             .arg(cssColor(bg), cssColor(fg), cssColor(border)));
    return label;
}

QProgressBar* roundedBar(int height, const QColor& fill, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setFixedHeight(height);
    // Progress is set in thousandths: 37.5% is the value 375.
    bar->setRange(0, 1000);
    // The first arg call fills %1 and %2, the second puts the radius in both places of %3. Integer
    // division rounds down: height 8 gives radius 4, height 7 gives 3.
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: %3px; }"
                                      " QProgressBar::chunk { background: %2; border-radius: %3px; }")
                           .arg(cssColor(withAlpha(fill, 0.2)), cssColor(fill))
                           .arg(height / 2));
    return bar;
}

void shortMessage(QWidget* context, const QString& text) {
    SnackBarOptions options;
    options.duration = std::chrono::milliseconds(2000);
    AppSnackBar::success(context, text, options);
}

// The strings are taken by value because a coroutine's frame keeps copies, while references could
// dangle once it suspends. The context and the theme are used only before the co_await, so neither
// has to outlive the wait.
QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString body, QString cancel, QString confirm,
                                bool destructive) {
    const ThemeData& theme = ThemeData::current();
    auto* dialog = new QDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("completenessConfirmDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    // The dialog deletes itself when closed, so nothing after the co_await may touch it; only the
    // returned code is used there.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    layout->addWidget(plainLabel(title, dialog, 20, true));
    auto* scroll = new QScrollArea(dialog);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With the resizable widget this holds the body to the viewport's width, so long text wraps
    // and scrolls vertically only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QLabel* text = plainLabel(body, scroll);
    text->setObjectName(QStringLiteral("confirmBody"));
    scroll->setWidget(text);
    layout->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* no = new QPushButton(cancel, dialog);
    no->setObjectName(QStringLiteral("confirmCancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise. With this off, the confirm
    // button is the one left for Enter to press.
    no->setAutoDefault(false);
    auto* yes = new QPushButton(confirm, dialog);
    yes->setObjectName(QStringLiteral("confirmAccept"));
    const QColor fill = destructive ? theme.colors.error : theme.colors.primary;
    const QColor ink = destructive ? theme.colors.onError : theme.colors.onPrimary;
    // Both parts go in as one string, since a second setStyleSheet call would replace the first.
    yes->setStyleSheet(style_sheets::filledButton(fill, ink, {.radius = 18, .paddingV = 8, .paddingH = 18, .weight = 600})
                     + style_sheets::focusRing(theme.colors.onSurface));
    buttons->addWidget(no);
    buttons->addWidget(yes);
    layout->addLayout(buttons);
    QObject::connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    // A short body keeps its natural height, a long one scrolls: a hint of 260 gives 420x260, one
    // of 700 gives 420x420.
    dialog->resize(420, std::min(420, dialog->sizeHint().height()));
    const int code = co_await runNonBlockingDialog(dialog);
    // Any code other than Accepted counts as a no.
    co_return code == QDialog::Accepted;
}

}  // namespace completeness_parts
