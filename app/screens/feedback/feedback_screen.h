#pragma once

// The feedback form (/feedback): a bug report or a feature request sent to the hub, or copied
// or shared as Markdown text. Fields are checked only when one of the three actions runs.

#include <functional>
#include <optional>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/feedback/feedback_report.h"
#include "utils/translation_lookup.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class FeedbackScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FeedbackScreen)

public:
    struct Dependencies {
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
        ShellNavigator* navigator = nullptr;
        // The hub's base URL; unset: the application's (HUB_URL or the built-in address).
        std::function<QString()> hubUrl;
        // The application's version; unset: the installation's. Nothing or a throw: "Unknown".
        std::function<std::optional<QString>()> appVersion;
        // Puts text on the clipboard; unset: the system clipboard.
        std::function<void(const QString&)> copyText;
    };

    explicit FeedbackScreen(Dependencies deps, QWidget* parent = nullptr);

    bool isBug() const { return _isBug; }
    void setBug(bool bug);
    bool isSubmitting() const { return _isSubmitting; }
    QString appVersion() const { return _appVersion; }
    FeedbackForm form() const;

    QCoro::Task<> submitFeedback();
    void copyToClipboard();
    void share();

    QLineEdit* titleField() const { return _title; }
    QPlainTextEdit* descriptionField() const { return _description; }
    QPlainTextEdit* detailsField() const { return _details; }
    QLabel* titleError() const { return _titleError; }
    QLabel* descriptionError() const { return _descriptionError; }
    QLabel* detailsLabel() const { return _detailsLabel; }
    QLabel* environmentBox() const { return _environment; }
    QPushButton* bugSegment() const { return _bugSegment; }
    QPushButton* featureSegment() const { return _featureSegment; }
    QPushButton* submitButton() const { return _submit; }
    QPushButton* copyButton() const { return _copy; }
    QPushButton* shareButton() const { return _share; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool validate();
    void refreshDetails();
    void refreshEnvironment();
    void refreshSubmit();
    QString tr(const QString& key) const;

    Dependencies _deps;
    bool _isBug = true;
    bool _isSubmitting = false;
    QString _appVersion = QStringLiteral("Unknown");
    QLineEdit* _title = nullptr;
    QPlainTextEdit* _description = nullptr;
    QPlainTextEdit* _details = nullptr;
    QLabel* _titleError = nullptr;
    QLabel* _descriptionError = nullptr;
    QLabel* _detailsLabel = nullptr;
    QLabel* _detailsIcon = nullptr;
    QLabel* _environment = nullptr;
    QPushButton* _bugSegment = nullptr;
    QPushButton* _featureSegment = nullptr;
    QPushButton* _submit = nullptr;
    QPushButton* _copy = nullptr;
    QPushButton* _share = nullptr;
    QWidget* _spinner = nullptr;
    ShellAppBarSlot* _appBar = nullptr;
};
