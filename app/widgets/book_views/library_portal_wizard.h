#pragma once

// The wizard that adds a search portal of the user's own, a library catalogue or a bookshop,
// in three steps: its name; a search for the witness book on the portal's site; the address of
// the result page, from which it makes the portal's address template and checks that the page
// names the witness book. A page that cannot be confirmed can still be saved.

#include <functional>
#include <optional>

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "utils/library_portals.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class ThemeProvider;

enum class PortalWizardKind { library, bookshop };

class LibraryPortalWizard final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryPortalWizard)

public:
    // Whether the page at an address names the witness book.
    using Probe = std::function<QCoro::Task<bool>(QString url)>;
    enum class Verdict { ok, unconfirmed };

    struct Options {
        PortalWizardKind kind = PortalWizardKind::library;
        TranslateFn translate;
        // Unset: the portal probe over https.
        Probe probe;
    };

    LibraryPortalWizard(ThemeProvider& settings, Options options, QWidget* parent);

    // Opens the wizard over the application window holding `context` (it deletes itself when
    // closed); showOver completes when it closes.
    static LibraryPortalWizard* openOver(QWidget* context, ThemeProvider& settings, TranslateFn translate,
                                         PortalWizardKind kind = PortalWizardKind::library);
    static QCoro::Task<> showOver(QWidget* context, ThemeProvider& settings, TranslateFn translate,
                                  PortalWizardKind kind = PortalWizardKind::library);

    PortalWizardKind kind() const { return _options.kind; }
    int step() const { return _step; }
    QLineEdit* nameField() const { return _name; }
    QLineEdit* addressField() const { return _address; }
    QPushButton* leftButton() const { return _left; }
    QPushButton* nextButton() const { return _next; }
    QPushButton* verifyButton() const { return _verify; }
    QPushButton* saveButton() const { return _save; }
    QPushButton* copyIsbnButton() const { return _copy; }
    QLabel* titleLabel() const { return _title; }
    QLabel* stepText() const;
    QLabel* errorLine() const { return _errorLine; }
    QLabel* verdictLine() const { return _verdictText; }
    const std::optional<QString>& urlTemplate() const { return _template; }
    const std::optional<LibraryTemplateError>& error() const { return _error; }
    const std::optional<Verdict>& verdict() const { return _verdict; }
    bool verifying() const { return _verifying; }

    QCoro::Task<> verify();
    QCoro::Task<> save();

    QSize sizeHint() const override;

protected:
    QWidget* initialFocus() const override;

private:
    QString tk(const QString& suffix) const;
    void goTo(int step);
    void refresh();
    QWidget* buildNameStep();
    QWidget* buildSearchStep();
    QWidget* buildPasteStep();

    ThemeProvider& _settings;
    Options _options;
    int _step = 0;
    std::optional<LibraryTemplateError> _error;
    std::optional<QString> _template;
    bool _verifying = false;
    std::optional<Verdict> _verdict;
    // Each edit of the address makes a running check's verdict stale.
    int _addressEdits = 0;

    QLabel* _title = nullptr;
    QStackedWidget* _steps = nullptr;
    QLineEdit* _name = nullptr;
    QLineEdit* _address = nullptr;
    QPushButton* _copy = nullptr;
    QLabel* _errorLine = nullptr;
    QWidget* _checking = nullptr;
    QWidget* _verdictRow = nullptr;
    QLabel* _verdictIcon = nullptr;
    QLabel* _verdictText = nullptr;
    QPushButton* _left = nullptr;
    QPushButton* _next = nullptr;
    QPushButton* _verify = nullptr;
    QPushButton* _save = nullptr;
};
