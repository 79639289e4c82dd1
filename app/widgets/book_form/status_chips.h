#pragma once

// The reading-status chips of the book forms: one chip per option, the selected one tinted with
// its colour. Tapping the selected chip empties the status, another chip selects its value. A
// form that keeps values outside the options shows such a value as one more, grey chip.

#include <QList>
#include <QString>
#include <QWidget>

#include "widgets/book_views/book_status.h"

class QPushButton;
class ChipFlowLayout;

class StatusChips final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusChips)

public:
    explicit StatusChips(QWidget* parent = nullptr);

    void setOptions(QList<BookStatus> options);
    // The value shown as selected: `value` when it names an option, else the first option's
    // (or, with unknown values kept, `value` itself on its own chip).
    void setValue(const QString& value);
    // Off by default.
    void setKeepsUnknownValue(bool keep);
    // The chip of a value outside the options; null while none is shown.
    QPushButton* unknownChip() const { return _unknown; }
    QString shownValue() const { return _shown; }
    const QList<BookStatus>& options() const { return _options; }
    QPushButton* chip(const QString& value) const;

signals:
    // The value the user chose by tapping ("" when the selected chip was tapped again).
    void picked(const QString& value);

private:
    void restyle();

    QList<BookStatus> _options;
    QList<QPushButton*> _chips;
    QString _shown;
    ChipFlowLayout* _flow = nullptr;
    bool _keepUnknown = false;
    QPushButton* _unknown = nullptr;
};

// Chips that each stand for a value of a list (the digital formats): selected when the list
// holds the value; selecting appends it, deselecting removes it.
class ValueChips final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ValueChips)

public:
    // (value, label) pairs, in display order.
    ValueChips(const QList<QPair<QString, QString>>& options, QWidget* parent = nullptr);

    QStringList values() const { return _values; }
    void setValues(const QStringList& values);
    QPushButton* chip(const QString& value) const;

signals:
    void valuesChanged(const QStringList& values);

private:
    QList<QPair<QString, QPushButton*>> _chips;
    QStringList _values;
};

namespace book_form {
// The look of a chip: tinted and outlined with `color` when selected, plain otherwise.
QString chipStyle(const QColor& color, bool selected);
}  // namespace book_form
