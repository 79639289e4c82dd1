#pragma once

// A sheet of tappable rows (icon, label, a line below) under a heading, moved through with the
// arrow keys and picked with Enter: the look of the cover and contact action sheets.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include "widgets/controls/modal_overlay.h"

class QPushButton;
class QVBoxLayout;

class ActionListSheet : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionListSheet)

public:
    QSize sizeHint() const override;

protected:
    struct Row {
        QString objectName;
        QString icon;
        QString label;
        QString labelName;      // the label's object name, when a test reads it
        QString below;          // the smaller line under the label; none when empty
        QString belowName;
        bool wrapBelow = false;
        bool danger = false;    // drawn in the error colour
        QString accessibleName; // the label, then the line below, when empty
    };

    // `name`: the sheet's object name; the heading reads `title` in `weight`.
    ActionListSheet(const QString& name, const QString& title, const QString& headingName, QFont::Weight weight,
                    QWidget* parent);
    // A row at the end of the column; the caller tags and connects it.
    QPushButton* addRow(const Row& row);
    QVBoxLayout* column() const { return _column; }
    QColor subtleColor() const { return _subtle; }
    const QList<QPushButton*>& rows() const { return _rows; }

    QWidget* initialFocus() const override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* _column = nullptr;
    QColor _tint;
    QColor _text;
    QColor _subtle;
    QColor _danger;
    QColor _ring;
    QList<QPushButton*> _rows;
};
