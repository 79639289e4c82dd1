/*
 * Keeps a day as ISO text and shows it in the reader's locale. Every change, the clear button's
 * included, goes through setIsoDate(), which updates the text, the clear button and the listeners
 * together. Clicks and keys on the read-only field are caught by an event filter and become
 * pickRequested(); the owner then hands the chosen day to setIsoDate().
 */
#include "widgets/book_form/date_field.h"

#include <QAction>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "state/ui_text.h"
#include "utils/date_display.h"
#include "widgets/controls/material_icon.h"

namespace book_form {

QString formatDateForDisplay(const QString& isoDay, const QLocale& locale) {
    if (isoDay.isEmpty()) return {};
    const QDate day = QDate::fromString(isoDay, Qt::ISODate);
    // Text that is no full date, such as "2024" or "2024-13-01", is shown as it stands, so a
    // stored value does not vanish from the form.
    if (!day.isValid()) return isoDay;
    return date_display::day(day, locale);
}

}  // namespace book_form

ReadingDateField::ReadingDateField(const QString& name, Texts texts, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _edit = new QLineEdit(this);
    _edit->setObjectName(name + QStringLiteral("_date_field"));
    _edit->setReadOnly(true);
    _edit->setPlaceholderText(texts.hint);
    _edit->setAccessibleName(texts.hint);
    _edit->setCursor(Qt::PointingHandCursor);
    _edit->installEventFilter(this);
    row->addWidget(_edit);
    const QColor muted = palette().color(QPalette::PlaceholderText);
    _clear = new QAction(material_icon::icon(QStringLiteral("close"), muted, 18), texts.clearTooltip, _edit);
    _clear->setObjectName(name + QStringLiteral("_date_clear"));
    _clear->setToolTip(texts.clearTooltip);
    _calendar = new QAction(material_icon::icon(QStringLiteral("calendar_today"), palette().color(QPalette::Highlight), 18),
                            texts.hint, _edit);
    _calendar->setObjectName(name + QStringLiteral("_date_calendar"));
    // Trailing actions line up from the edge inwards: the calendar last, the clear button before it.
    _edit->addAction(_calendar, QLineEdit::TrailingPosition);
    _edit->addAction(_clear, QLineEdit::TrailingPosition);
    connect(_clear, &QAction::triggered, this, [this] { setIsoDate(QString()); });
    connect(_calendar, &QAction::triggered, this, [this] { emit pickRequested(); });
    // The value is already empty, so this emits nothing; it only sets the text and hides the clear
    // button.
    setIsoDate(QString());
}

// The signal goes out last, when isoDate(), the text and the clear button already agree. Setting
// the same value again formats it afresh but stays silent, so a listener that writes the value
// back causes no loop.
void ReadingDateField::setIsoDate(const QString& iso) {
    const bool changed = iso != _iso;
    _iso = iso;
    _edit->setText(book_form::formatDateForDisplay(iso, ui_text::locale()));
    _clear->setVisible(!iso.isEmpty());
    if (changed) emit isoDateChanged(_iso);
}

bool ReadingDateField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit) {
        // Acts on the release; the press still reaches the field and gives it focus. Other mouse
        // buttons pass through.
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit pickRequested();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Key_Enter is the keypad's key, Key_Return the main one. Other keys, Tab among them,
            // go on to the field.
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                emit pickRequested();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
