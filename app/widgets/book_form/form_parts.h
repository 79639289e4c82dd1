#pragma once

// The small building blocks the add and edit forms share: the label above a field, the dotted
// separator between sections, the switch tile of the ownership and privacy options, and the
// mark of a field that a lookup filled.

#include <QColor>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace book_form {

// The form's scrolling column: a frameless scroll area holding a body with the form's margins.
struct ScrollingForm {
    QScrollArea* scroll = nullptr;
    QWidget* body = nullptr;
    QVBoxLayout* column = nullptr;
};
ScrollingForm scrollingForm(const QString& scrollName, const QString& bodyName, int spacing, QWidget* parent);

// A one-line field named `name` whose hint is also its accessible name.
QLineEdit* plainField(const QString& name, const QString& hint, QWidget* parent);

// The hidden line under a field that tells why the form cannot be saved.
QLabel* errorLine(const QString& name, const QString& text, const QColor& color, QWidget* parent);

// A small icon in the primary colour at half opacity, the text in bold, and an optional helper
// line below it. Named "_formLabel_" and the text.
QWidget* sectionLabel(const QString& text, const QString& icon, const QString& helper = QString(),
                      QWidget* parent = nullptr);

// A line or text field that a lookup just filled: a green border and a green check at its end,
// until it is set off again.
void setAutoFilled(QWidget* field, bool on);
bool isAutoFilled(const QWidget* field);

}  // namespace book_form

// Dashes 5 long every 10, 1 thick with round ends, in the outline colour at half opacity, with
// 14 of space above and below.
class SectionDivider final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SectionDivider)

public:
    explicit SectionDivider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {40, 29}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A tile with an icon that follows the value, a label, a hint and a switch; a click anywhere on
// it flips the value. Tinted with its colour while on.
class ToggleTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ToggleTile)

public:
    ToggleTile(const QColor& color, QString iconOn, QString iconOff, const QString& label, const QString& hint,
               bool value, QWidget* parent = nullptr);

    bool value() const { return _value; }
    void setValue(bool value);

signals:
    void toggled(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    QColor _color;
    QString _iconOn, _iconOff;
    bool _value = false;
    QLabel* _icon = nullptr;
    QCheckBox* _switch = nullptr;
};
