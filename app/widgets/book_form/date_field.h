#pragma once

// The reading-date input of the book forms: a read-only field that shows its ISO day (YYYY-MM-DD)
// as DD/MM/YYYY, with a calendar mark at its end and, while it holds a date, a clear button
// before it. Tapping the field or the calendar asks for a date; the form opens the picker.

#include <QLocale>
#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;

namespace book_form {
// A YYYY-MM-DD text as every screen writes a day in `locale`; "" for ""; any other text unchanged.
QString formatDateForDisplay(const QString& isoDay, const QLocale& locale);
}  // namespace book_form

class ReadingDateField final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReadingDateField)

public:
    struct Texts {
        QString hint, clearTooltip;
    };
    // The field is named `name` + "_date_field", the clear button `name` + "_date_clear".
    ReadingDateField(const QString& name, Texts texts, QWidget* parent = nullptr);

    // The ISO day, or any text it was given; "" for none.
    QString isoDate() const { return _iso; }
    void setIsoDate(const QString& iso);
    QLineEdit* edit() const { return _edit; }
    QAction* clearAction() const { return _clear; }

signals:
    void pickRequested();
    // After the clear button or setIsoDate changed the value.
    void isoDateChanged(const QString& iso);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString _iso;
    QLineEdit* _edit = nullptr;
    QAction* _clear = nullptr;
    QAction* _calendar = nullptr;
};
