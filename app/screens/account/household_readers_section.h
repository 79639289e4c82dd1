#pragma once

// The household readers block of the account screen: the readers with the one who reads here,
// and the ways to add, rename, delete and pick a reader, go back to the shared view, and import
// readings from a catalogue export. Everything it shows comes from the household holder; it
// rebuilds whenever the holder changes.

#include <functional>
#include <optional>

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"
#include "utils/translation_lookup.h"

class BookRefreshNotifier;
class HouseholdProvider;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The name dialog for adding and renaming: the trimmed name, or none when cancelled or blank.
QCoro::Task<std::optional<QString>> showHouseholdReaderNameDialog(QWidget* context, TranslateFn translate, QString titleKey,
                                                                  QString confirmKey = QStringLiteral("household_confirm"),
                                                                  QString initialName = {});

// The import dialog's lines: the failure, or the report's counts and ambiguous entries.
QStringList householdImportSummaryLines(const TranslateFn& translate, const corewire::CoreReadingImportReport* report,
                                        const QString& failure);
// The avatar's letter: the first grapheme of the trimmed name upper-cased, "?" for none.
QString householdReaderInitial(const QString& name);

// One reader: tapping it (or Space/Enter) picks it; it is one choice among exclusive ones.
class HouseholdReaderRow final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseholdReaderRow)

public:
    HouseholdReaderRow(const QString& name, bool current, const QString& readsHere, QWidget* parent = nullptr);
    bool isCurrent() const { return _current; }
    void setTappable(bool tappable);
    bool isTappable() const { return _tappable; }
    QToolButton* renameButton() const { return _rename; }
    QToolButton* deleteButton() const { return _delete; }

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool _current;
    bool _tappable = true;
    QToolButton* _rename = nullptr;
    QToolButton* _delete = nullptr;
    friend class HouseholdReadersSection;
};

class HouseholdReadersSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseholdReadersSection)

public:
    // The pointers outlive the section; the functions stand in for the dialogs in tests.
    struct Dependencies {
        HouseholdProvider* provider = nullptr;
        BookRefreshNotifier* bookRefresh = nullptr;
        TranslateFn translate;
        // Unset: the name dialog.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*, QString titleKey, QString confirmKey, QString initial)>
            askName;
        // Unset: a confirmation dialog; true to delete.
        std::function<QCoro::Task<bool>(QWidget*, QString name)> confirmDelete;
        // Unset: the file dialog; the chosen file's path, or none.
        std::function<QCoro::Task<std::optional<QString>>(QWidget*)> pickFile;
        // Unset: the import report dialog.
        std::function<QCoro::Task<>(QWidget*, QStringList lines)> showImportReport;
    };

    explicit HouseholdReadersSection(Dependencies deps, QWidget* parent = nullptr);

    QList<HouseholdReaderRow*> rows() const;
    // By object name: "householdAdd", "householdImport", "householdLeave".
    QPushButton* button(const QString& objectName) const;
    // The texts of the notes and prompts now shown.
    QStringList shownTexts() const;

    QCoro::Task<> addReader();
    QCoro::Task<> renameReader(QString id, QString name);
    QCoro::Task<> deleteReader(QString id, QString name);
    QCoro::Task<> selectReader(QString id);
    QCoro::Task<> leaveReader();
    QCoro::Task<> importReadings();

private:
    QString tr_(const char* key) const;
    void rebuild();
    QCoro::Task<> apply(QCoro::Task<bool> operation);

    Dependencies _deps;
    QVBoxLayout* _layout;
    QWidget* _body = nullptr;
};
