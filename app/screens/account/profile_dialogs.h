#pragma once

// The profile's two small dialogs: the library's new name and the yearly reading goal. Both
// report through `done` and never run a nested event loop.

#include <functional>

#include <QDialog>

#include "utils/translation_lookup.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class ProfileRenameDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileRenameDialog)

public:
    // `done` gets the field's text trimmed, on save or Enter.
    ProfileRenameDialog(const QString& shownName, const TranslateFn& translate, std::function<void(QString)> done,
                        QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QPushButton* saveButton() const { return _save; }

private:
    QLineEdit* _field;
    QPushButton* _save;
};

class GoalDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalDialog)

public:
    GoalDialog(int currentGoal, const TranslateFn& translate, std::function<void(int)> onSave, QWidget* parent = nullptr);
    int value() const;
    QSlider* slider() const { return _slider; }
    QPushButton* saveButton() const { return _save; }

private:
    void showValue();

    TranslateFn _translate;
    QLabel* _value;
    QSlider* _slider;
    QPushButton* _save;
};
