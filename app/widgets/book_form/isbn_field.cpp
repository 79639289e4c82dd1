/*
 * Builds an ISBN entry row in one of two forms: with scan and lookup buttons around the input, or
 * the bare input. Both forms end with a spinner that starts hidden. The row performs no scan or
 * lookup itself: it emits a signal, and setBusy() and setText() let progress and a result be
 * shown.
 */
#include "widgets/book_form/isbn_field.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

IsbnField::IsbnField(const QString& hint, const QString& scanTooltip, const QString& lookupTooltip, QWidget* parent)
    : QWidget(parent) {
    build(hint, scanTooltip, lookupTooltip, true);
}

IsbnField::IsbnField(const QString& hint, QWidget* parent) : QWidget(parent) { build(hint, QString(), QString(), false); }

// `buttons` picks the form; without it the tooltips go unused and the spacing and spinner sizes
// differ.
void IsbnField::build(const QString& hint, const QString& scanTooltip, const QString& lookupTooltip, bool buttons) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    const QColor iconColor = palette().color(QPalette::Highlight);
    if (buttons) {
        _scan = new QToolButton(this);
        _scan->setObjectName(QStringLiteral("isbnScanButton"));
        _scan->setIcon(material_icon::icon(QStringLiteral("qr_code_scanner"), iconColor, 22));
        _scan->setToolTip(scanTooltip);
        _scan->setAccessibleName(scanTooltip);
        _scan->setAutoRaise(true);
        row->addWidget(_scan);
    }
    _edit = new QLineEdit(this);
    _edit->setObjectName(QStringLiteral("isbnField"));
    _edit->setPlaceholderText(hint);
    _edit->setAccessibleName(hint);
    _edit->setInputMethodHints(Qt::ImhPreferNumbers);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, buttons ? 1.5 : 2.0);
    _edit->setFont(mono);
    row->addWidget(_edit, 1);
    if (buttons) {
        _lookup = new QToolButton(this);
        _lookup->setObjectName(QStringLiteral("isbnLookupButton"));
        _lookup->setIcon(material_icon::icon(QStringLiteral("search"), iconColor, 22));
        _lookup->setToolTip(lookupTooltip);
        _lookup->setAccessibleName(lookupTooltip);
        _lookup->setAutoRaise(true);
        row->addWidget(_lookup);
    }
    _spinner = new ProgressSpinner(iconColor, buttons ? 20 : 16, 2.0, this);
    _spinner->setObjectName(QStringLiteral("isbnLookupSpinner"));
    _spinner->hide();
    row->addWidget(_spinner);
    // The bare form stops here, so pressing Return in it emits no lookup request.
    if (!buttons) return;
    connect(_scan, &QToolButton::clicked, this, [this] { emit scanRequested(); });
    connect(_lookup, &QToolButton::clicked, this, [this] { emit lookupRequested(_edit->text()); });
    // The input stays editable during a lookup, so Return needs the busy test to avoid a second
    // request; the button needs none because setBusy() hides it.
    connect(_edit, &QLineEdit::returnPressed, this, [this] {
        if (!_busy) emit lookupRequested(_edit->text());
    });
}

QString IsbnField::text() const { return _edit->text(); }

void IsbnField::setText(const QString& text) { _edit->setText(text); }

// The spinner follows the lookup button in the layout, and hidden widgets take no room there, so
// the two swap places. The bare form has no lookup button, hence the null test.
void IsbnField::setBusy(bool busy) {
    _busy = busy;
    if (_lookup) _lookup->setVisible(!busy);
    _spinner->setVisible(busy);
}
