#pragma once

// The ISBN input of the book forms: monospaced with wide letter spacing, a scan button at its
// start and a lookup button at its end that a small spinner replaces while a lookup runs. Enter
// looks the text up, as the button does. Without buttons (a form that looks complete ISBNs up
// as they are typed) only the spinner shows, while a lookup runs.

#include <QWidget>

class QLineEdit;
class QToolButton;
class ProgressSpinner;

class IsbnField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IsbnField)

public:
    IsbnField(const QString& hint, const QString& scanTooltip, const QString& lookupTooltip, QWidget* parent = nullptr);
    // No scan or lookup button.
    IsbnField(const QString& hint, QWidget* parent = nullptr);

    QLineEdit* edit() const { return _edit; }
    QString text() const;
    void setText(const QString& text);
    void setBusy(bool busy);
    bool busy() const { return _busy; }

signals:
    void scanRequested();
    // The field's text as it stands.
    void lookupRequested(const QString& text);

private:
    void build(const QString& hint, const QString& scanTooltip, const QString& lookupTooltip, bool buttons);

    QLineEdit* _edit = nullptr;
    QToolButton* _scan = nullptr;
    QToolButton* _lookup = nullptr;
    ProgressSpinner* _spinner = nullptr;
    bool _busy = false;
};
