#pragma once

// A chip of a chosen value in the book form's selectors: an icon, the label and a close button.

#include <functional>

#include <QFrame>
#include <QString>

class ChipFlowLayout;
class QLabel;
class QToolButton;

class RemovableChip final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RemovableChip)

public:
    RemovableChip(const QString& icon, const QString& label, const QString& removeTooltip, QWidget* parent = nullptr);

    QString text() const;
    QToolButton* removeButton() const { return _remove; }

signals:
    void removeRequested();

private:
    QLabel* _label;
    QToolButton* _remove;
};

namespace book_form {
// Empties the flow at once: its chips leave the widget tree now and are deleted later, so a
// rebuild never finds the chips it replaced. A chip with the keyboard focus hands it to
// `focusHome` first (the flow's own widget when null): hiding it would pass the focus on down
// the form and scroll the page there. Returns that chip's object name, else an empty text.
QString dropChips(ChipFlowLayout* flow, QWidget* focusHome = nullptr);
}  // namespace book_form
