/*
 * Shows a modal progress window with a count, a bar and a cancel button while a task runs
 * elsewhere. The constructor builds the widgets, and the task then feeds counts through report(),
 * which stores them and has refresh() redraw everything from that state. Cancelling only sets a
 * flag and redraws; the window stays up until finish() is called, because reject() and
 * closeEvent() hold off other attempts to close it.
 */
#include "widgets/import/import_progress_dialog.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"

ImportProgressDialog::ImportProgressDialog(QWidget* parent, int total, const TranslateFn& translate, const QString& titleKey)
    : QDialog(parent), _total(total) {
    setObjectName(QStringLiteral("importProgressDialog"));
    setModal(true);
    setMinimumWidth(320);
    _title = translate(titleKey);
    setWindowTitle(_title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(0);
    // One label for assistive technology: the title and the count.
    auto* status = new QWidget(this);
    // refresh() finds this widget by its object name, so the two strings must stay the same.
    status->setObjectName(QStringLiteral("import-progress-status"));
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(12);
    auto* title = new QLabel(_title, status);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    statusLayout->addWidget(title);
    _text = new QLabel(status);
    _text->setObjectName(QStringLiteral("importProgressText"));
    _text->setTextFormat(Qt::PlainText);
    _text->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant.name()));
    statusLayout->addWidget(_text);
    layout->addWidget(status);
    layout->addSpacing(8);
    _bar = new QProgressBar(this);
    _bar->setObjectName(QStringLiteral("importProgressBar"));
    _bar->setTextVisible(false);
    _bar->setMaximumHeight(6);
    layout->addWidget(_bar);
    layout->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    _cancel = new QPushButton(translate(QStringLiteral("cancel")), this);
    _cancel->setObjectName(QStringLiteral("importProgressCancel"));
    _cancel->setProperty("variant", QStringLiteral("text"));
    // Keeps Enter from triggering the cancel as the dialog's automatic default button.
    _cancel->setAutoDefault(false);
    buttons->addWidget(_cancel);
    layout->addLayout(buttons);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        _cancelled = true;
        refresh();
    });
    refresh();
}

// The dialog deletes itself once closed, so callers get a QPointer, which then turns null instead
// of dangling.
QPointer<ImportProgressDialog> ImportProgressDialog::openOver(QWidget* context, int total, const TranslateFn& translate,
                                                          const QString& titleKey) {
    auto* dialog = new ImportProgressDialog(context ? context->window() : nullptr, total, translate, titleKey);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    dialog->_cancel->setFocus();
    return dialog;
}

QString ImportProgressDialog::progressText() const { return QStringLiteral("%1 / %2").arg(_done).arg(_total); }

// None while nothing is done or the total is below 1, which also avoids dividing by zero. A count
// beyond the total is capped at 1.0.
std::optional<double> ImportProgressDialog::fraction() const {
    if (_total < 1 || _done < 1) return std::nullopt;
    return std::min(1.0, static_cast<double>(_done) / static_cast<double>(_total));
}

void ImportProgressDialog::report(int doneCount, int total) {
    _done = doneCount;
    _total = total;
    refresh();
}

void ImportProgressDialog::refresh() {
    _text->setText(progressText());
    const std::optional<double> f = fraction();
    if (f) {
        // The bar counts in thousandths: 3 of 8 gives 0.375, so the value is 375.
        _bar->setRange(0, 1000);
        _bar->setValue(static_cast<int>(*f * 1000));
    } else {
        _bar->setRange(0, 0);  // indeterminate
    }
    // Once cancelled, the button stays disabled, since later reports pass through here too.
    _cancel->setEnabled(!_cancelled);
    const QString label = _title + QStringLiteral(", ") + progressText();
    findChild<QWidget*>(QStringLiteral("import-progress-status"))->setAccessibleName(label);
}

// Escape ends up here in a QDialog, so the empty body keeps that key from closing the window.
void ImportProgressDialog::reject() {
    // Only the task's end closes the dialog.
}

void ImportProgressDialog::closeEvent(QCloseEvent* event) {
    if (_finishing) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
}

void ImportProgressDialog::finish() {
    // Must be set before done(), so that a close event raised by it is accepted by closeEvent().
    // The base done() is called directly and does not pass through reject().
    _finishing = true;
    QDialog::done(QDialog::Accepted);
}
