/*
 * Shows a list of reading statuses in a dialog and hands the chosen value to an awaiting
 * coroutine. The picker function gathers the options, opens the sheet without blocking and
 * suspends until an answer arrives. The sheet builds one row per option and remembers the rows and
 * the current one, which the initial focus and the keyboard handling then rely on. Mouse and Enter
 * share one path: a row's click announces the value first and closes the sheet after, so a pick is
 * reported before the close that would otherwise mean no choice.
 */
#include "screens/library/reading_status_picker.h"

#include <memory>

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/status_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/queued_answer.h"
#include "widgets/controls/text_labels.h"

namespace {

QPushButton* optionRow(const BookStatus& option, bool isCurrent, const ReadingStatusSheet::Colors& colors,
                       QWidget* parent) {
    auto* row = new QPushButton(parent);
    // A status with an empty value is named "statusOption_none", so the name never ends in a bare
    // underscore.
    row->setObjectName(QStringLiteral("statusOption_") +
                       (option.value().isEmpty() ? QStringLiteral("none") : option.value()));
    row->setCursor(Qt::PointingHandCursor);
    // Matches the style sheet below: 44 px of content plus the 2 px border above and below make
    // 48. Change both together.
    row->setMinimumHeight(48);
    row->setAccessibleName(option.label());
    // A list row, not a button: the application's filled-button rule must not reach it.
    row->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: transparent; color: %1; "
                                      "border: 2px solid transparent; border-radius: 8px; padding: 0; outline: none; "
                                      "min-height: 44px; }"
                                      "QPushButton:hover { background: %2; }"
                                      "QPushButton:focus { background: %2; border-color: %3; }")
                           .arg(cssRgbColor(colors.text), cssRgbColor(colors.rowTint), cssRgbColor(colors.focusRing)));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(16);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("statusIcon"));
    icon->setPixmap(material_icon::pixmap(option.icon(), status_colors::icon(option.color(), colors.rowTint), 24,
                                          row->devicePixelRatioF()));
    QLabel* label = text_labels::plain(option.label(), row);
    label->setObjectName(QStringLiteral("statusLabel"));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgbColor(colors.text)));
    layout->addWidget(icon);
    // The stretch gives the label all spare width, which pushes the check mark to the right edge.
    layout->addWidget(label, 1);
    if (isCurrent) {
        auto* check = new QLabel(row);
        check->setObjectName(QStringLiteral("currentMark"));
        check->setPixmap(material_icon::pixmap(QStringLiteral("check"), colors.check, 22, row->devicePixelRatioF()));
        layout->addWidget(check);
    }
    return row;
}

}  // namespace

// Each colour builds on the one before, so the order matters: the sheet background is flattened
// over the scaffold, the row tint is 8% of the text colour over that result, and text and check
// are then fitted to the tint, the fill a row has while hovered or focused. Text asks for the
// stricter 4.5, the check mark for 3.0.
ReadingStatusSheet::Colors ReadingStatusSheet::colorsFor(const ThemeData& theme) {
    namespace ac = accessible_colors;
    Colors c;
    c.background = ac::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    c.rowTint = ac::composite(withAlpha(theme.colors.onSurface, 0.08), c.background);
    c.text = ac::readableOn(c.rowTint, theme.colors.onSurface, 4.5);
    c.check = ac::readableOn(c.rowTint, theme.colors.primary, 3.0);
    c.focusRing = c.check;
    return c;
}

ReadingStatusSheet::ReadingStatusSheet(const QList<BookStatus>& options, const QString& current, const QString& title,
                                       QWidget* parent)
    : WindowSheet(parent) {
    setObjectName(QStringLiteral("readingStatusPicker"));
    setWindowTitle(title);
    setAccessibleName(title);
    const Colors colors = colorsFor(ThemeData::current());
    setStyleSheet(QStringLiteral("QDialog#readingStatusPicker { background: %1; border: none; }"
                                 "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
                      .arg(cssRgbColor(colors.background)));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 16, 12, 12);
    outer->setSpacing(2);
    QLabel* heading = text_labels::plain(title, this);
    heading->setObjectName(QStringLiteral("pickerTitle"));
    heading->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssRgbColor(colors.text)));
    QFont font = heading->font();
    scaleFont(font, 1.2);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setContentsMargins(16, 0, 16, 8);
    outer->addWidget(heading);
    auto* divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(cssRgbColor(ThemeData::current().dividerColor)));
    outer->addWidget(divider);
    // The rows scroll when the window is too low for all of them.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    for (const BookStatus& option : options) {
        // An empty current value matches the option whose own value is empty. When nothing
        // matches, no row is marked and the first one takes the initial focus.
        const bool isCurrent = option.value() == current;
        QPushButton* row = optionRow(option, isCurrent, colors, list);
        row->setAutoDefault(false);
        // The value is captured by copy because the option list belongs to the caller and may be
        // gone when the row is clicked.
        connect(row, &QPushButton::clicked, this, [this, value = option.value()] {
            // Must precede accept(), which emits finished and would otherwise deliver the empty
            // answer first.
            emit picked(value);
            accept();
        });
        layout->addWidget(row);
        _rows.append(row);
        if (isCurrent) _currentRow = row;
    }
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), which turns the fill on and would hide the sheet's background.
    list->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    // Taken once all rows are in, so it is the full unscrolled height that sizeHint() needs.
    _scrollHint = list->sizeHint().height();
}

QSize ReadingStatusSheet::sizeHint() const {
    // Room for every row: a scroll area alone asks for far less.
    const QMargins m = layout()->contentsMargins();
    int height = m.top() + m.bottom() + _scrollHint;
    // Stops before the last item, the scroll area, whose height _scrollHint already supplies; the
    // 2 is the layout's spacing. With five rows of 48 the list needs 4 + 240 + 8 = 252, so the
    // sheet asks for 28 + 252, the heading plus 2, the divider's 1 plus 2, and a final 2.
    for (int i = 0; i < layout()->count() - 1; ++i) height += layout()->itemAt(i)->sizeHint().height() + 2;
    return {560, height + 2};
}

// Null when there are no options.
QWidget* ReadingStatusSheet::initialFocus() const {
    if (_currentRow) return _currentRow;
    return _rows.isEmpty() ? nullptr : _rows.first();
}

void ReadingStatusSheet::keyPressEvent(QKeyEvent* event) {
    // The arrow keys walk the rows, like the list they stand for; Enter picks the focused one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* row = qobject_cast<QPushButton*>(focusWidget()); row && _rows.contains(row)) {
            row->click();
            return;
        }
    }
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && !_rows.isEmpty()) {
        const int at = int(_rows.indexOf(qobject_cast<QPushButton*>(focusWidget())));
        // Stops at the ends instead of wrapping: with four rows, Down on index 3 gives clamp(4, 0,
        // 3) = 3. If no row has the focus, either arrow goes to the first.
        const int next = at < 0 ? 0 : std::clamp(at + step, 0, int(_rows.size()) - 1);
        _rows[next]->setFocus(Qt::TabFocusReason);
        return;
    }
    WindowSheet::keyPressEvent(event);
}

// Yields nullopt when the sheet closes without a pick; an empty string is a real answer, the
// option with the empty value. The arguments are taken by value, and parent is used only before
// the coroutine suspends.
QCoro::Task<std::optional<QString>> showReadingStatusPicker(QWidget* parent, TranslateFn translate,
                                                            std::optional<QString> current, bool institutional) {
    const QList<BookStatus> options = book_status::getStatusOptions(translate, institutional);
    // The sheet deletes itself on close, possibly during the wait, so it is tracked by a guarded
    // pointer.
    QPointer<ReadingStatusSheet> sheet = new ReadingStatusSheet(
        options, current.value_or(QString()), translate(QStringLiteral("reading_status_picker_title")),
        parent ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto outcome = std::make_unique<QueuedAnswer<std::optional<QString>>>();
    QueuedAnswer<std::optional<QString>>* out = outcome.get();
    // The answer object is also the connection context, so these handlers are cut off once it is
    // destroyed with the coroutine.
    QObject::connect(sheet, &ReadingStatusSheet::picked, out, [out](const QString& value) { out->finish(value); });
    QObject::connect(sheet, &QDialog::finished, out, [out] { out->finish(std::nullopt); });
    // Covers a sheet destroyed along with its parent window without finishing; otherwise the
    // coroutine would wait forever.
    QObject::connect(sheet, &QObject::destroyed, out, [out] { out->finish(std::nullopt); });
    sheet->show();
    const auto result = co_await awaitAnswer(out);
    if (sheet) sheet->deleteLater();
    co_return result;
}

