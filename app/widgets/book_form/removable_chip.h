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
// rebuild never finds the chips it replaced.
void dropChips(ChipFlowLayout* flow);
}  // namespace book_form
