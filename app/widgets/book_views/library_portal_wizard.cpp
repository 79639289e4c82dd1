/*
 * Builds and runs a dialog of three stacked pages that ends by adding a portal to the settings.
 * goTo() changes the page, and refresh() derives the navigation buttons, messages and spinner from
 * the step, error, template, verdict and the running-check flag, so code that changes these calls
 * refresh() afterwards. verify() turns the typed address into a template and then awaits a probe
 * of the page; save() needs the template and no running check, but not a good verdict. Any change
 * of the address throws away the results of the last check.
 */
#include "widgets/book_views/library_portal_wizard.h"

#include <algorithm>
#include <memory>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include "state/theme_provider.h"
#include "services/portal_probe.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// Plain text format makes Qt show any markup in a translation literally instead of interpreting
// it.
QLabel* wizardText(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(style_sheets::sizedInk(ThemeData::current().colors.onSurface, 14));
    return label;
}

// Climbs from window to parent window until one has no parent. A context inside a dialog owned by
// the main window therefore gives the main window, so the wizard does not hang on a dialog that
// may close first. A null context gives null, which leaves the wizard without a parent.
QWidget* rootWindowOfWizard(QWidget* context) {
    QWidget* root = context ? context->window() : nullptr;
    while (root && root->parentWidget()) root = root->parentWidget()->window();
    return root;
}

}  // namespace

// The settings are kept by reference and must outlive the wizard. The translate function must be
// set, since building the pages calls it at once.
LibraryPortalWizard::LibraryPortalWizard(ThemeProvider& settings, Options options, QWidget* parent)
    : WindowSheet(parent), _settings(settings), _options(std::move(options)) {
    // A caller can supply its own probe; the default is filled in here so that verify() can call
    // it without a test.
    if (!_options.probe) _options.probe = [](QString url) { return probePortalWitness(std::move(url)); };
    setObjectName(QStringLiteral("libraryPortalWizard"));
    const ThemeData& theme = ThemeData::current();
    const QColor background = accessible_colors::composite(theme.bottomSheet.background, theme.scaffoldBackground);
    // The selector names this dialog by its object name, which keeps the background from spreading
    // to child widgets. The name set above and the one in the selector must stay the same.
    setStyleSheet(QStringLiteral("QDialog#libraryPortalWizard { background: %1; border: none; }").arg(cssColor(background)));
    setAutoFillBackground(true);
    const bool library = _options.kind == PortalWizardKind::library;
    const QString heading = _options.translate(library ? QStringLiteral("settings_libraries_add") : QStringLiteral("settings_bookshops_add_custom"));
    setWindowTitle(heading);
    setAccessibleName(heading);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 20);
    outer->setSpacing(14);
    addDragHandle(outer);
    _title = new QLabel(heading, this);
    _title->setObjectName(QStringLiteral("portalWizardTitle"));
    _title->setAccessibleDescription(QStringLiteral("heading"));
    _title->setTextFormat(Qt::PlainText);
    _title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(cssColor(theme.colors.onSurface)));
    outer->addWidget(_title);

    _steps = new QStackedWidget(this);
    // The order of these pages is their index in the stack, and _step, goTo() and refresh() count
    // on it: 0 name, 1 search, 2 address.
    _steps->addWidget(buildNameStep());
    _steps->addWidget(buildSearchStep());
    _steps->addWidget(buildPasteStep());
    outer->addWidget(_steps, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Created without a text because refresh() gives it one: cancel on the first page, back on the
    // others.
    _left = new QPushButton(this);
    _left->setObjectName(QStringLiteral("portalWizardLeft"));
    _left->setProperty("variant", QStringLiteral("text"));
    buttons->addWidget(_left);
    buttons->addStretch(1);
    _verify = new QPushButton(_options.translate(QStringLiteral("library_wizard_verify")), this);
    _verify->setObjectName(QStringLiteral("portalWizardVerify"));
    _verify->setProperty("variant", QStringLiteral("outlined"));
    buttons->addWidget(_verify);
    _next = new QPushButton(_options.translate(QStringLiteral("library_wizard_next")), this);
    _next->setObjectName(QStringLiteral("portalWizardNext"));
    buttons->addWidget(_next);
    _save = new QPushButton(_options.translate(QStringLiteral("save")), this);
    _save->setObjectName(QStringLiteral("portalWizardSave"));
    buttons->addWidget(_save);
    outer->addLayout(buttons);

    connect(_left, &QPushButton::clicked, this, [this] {
        if (_step == 0) {
            reject();
        } else {
            goTo(_step - 1);
        }
    });
    connect(_next, &QPushButton::clicked, this, [this] {
        // The bound keeps the step within the three pages.
        if (_next->isEnabled() && _step < 2) goTo(_step + 1);
    });
    // verify() and save() are coroutines, so the click handlers hand them to the zone and return
    // at once.
    connect(_verify, &QPushButton::clicked, this, [this] { zone::spawn(verify()); });
    connect(_save, &QPushButton::clicked, this, [this] { zone::spawn(save()); });
    // Must stay after everything is built: refresh() touches widgets of the name and address pages
    // as well as the button row, and those pointers are null before this.
    refresh();
}

// Picks the wording for the kind of portal: the suffix "intro" becomes "library_wizard_intro" for
// a library and "bookshop_wizard_intro" for a bookshop. Texts shared by both kinds skip this and
// use their full key.
QString LibraryPortalWizard::tk(const QString& suffix) const {
    const QString prefix = _options.kind == PortalWizardKind::library ? QStringLiteral("library_wizard_") : QStringLiteral("bookshop_wizard_");
    return _options.translate(prefix + suffix);
}

QWidget* LibraryPortalWizard::buildNameStep() {
    auto* page = new QWidget(_steps);
    page->setObjectName(QStringLiteral("portalWizardNameStep"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* intro = wizardText(tk(QStringLiteral("intro")), page);
    intro->setObjectName(QStringLiteral("portalWizardStepText"));
    v->addWidget(intro);
    auto* label = new QLabel(tk(QStringLiteral("name_label")), page);
    label->setStyleSheet(style_sheets::smallInk(ThemeData::current().colors.onSurfaceVariant));
    v->addWidget(label);
    _name = new QLineEdit(page);
    _name->setObjectName(QStringLiteral("portalWizardName"));
    _name->setAccessibleName(label->text());
    _name->setMinimumHeight(40);
    label->setBuddy(_name);
    // Each sentence starts with a capital, as the keyboard would make it.
    connect(_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited comes from the user's typing and not from setText(), so the correction below
        // does not call this handler again.
        QString fixed = text;
        bool start = true;
        // Spaces leave the flag as it is, and other characters clear it. So "st. mary" becomes
        // "St. Mary", while "3rd street" stays unchanged because the digit already counts as the
        // start.
        for (QChar& c : fixed) {
            if (start && c.isLetter()) {
                c = c.toUpper();
                start = false;
            } else if (c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?')) {
                start = true;
            } else if (!c.isSpace()) {
                start = false;
            }
        }
        if (fixed != text) {
            // setText() moves the cursor to the end, which would disturb typing in the middle of
            // the name. Capitals replace characters one for one, so the old position still fits.
            const int cursor = _name->cursorPosition();
            _name->setText(fixed);
            _name->setCursorPosition(cursor);
        }
    });
    // textChanged also fires for text set from code, including the correction above, so Next
    // follows the field in every case.
    connect(_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_name, &QLineEdit::returnPressed, this, [this] {
        // Return obeys the same rule as the button: a blank name does not lead on.
        if (_next->isEnabled()) goTo(1);
    });
    v->addWidget(_name);
    v->addStretch(1);
    return page;
}

QWidget* LibraryPortalWizard::buildSearchStep() {
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(_steps);
    page->setObjectName(QStringLiteral("portalWizardSearchStep"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* text = wizardText(tk(QStringLiteral("search_step")), page);
    text->setObjectName(QStringLiteral("portalWizardStepText"));
    v->addWidget(text);
    auto* witness = new QWidget(page);
    witness->setObjectName(QStringLiteral("portalWizardWitness"));
    witness->setAttribute(Qt::WA_StyledBackground);
    // Background and ink each have a fallback, surface here and onSurface below, so a theme with
    // neither container colour still gets a matching pair.
    witness->setStyleSheet(QStringLiteral("QWidget#portalWizardWitness { background: %1; border-radius: 12px; }")
                               .arg(cssColor(theme.colors.primaryContainer.value_or(theme.colors.surface))));
    auto* h = new QHBoxLayout(witness);
    h->setContentsMargins(14, 10, 8, 10);
    h->setSpacing(12);
    auto* book = new QLabel(witness);
    book->setPixmap(material_icon::pixmap(QStringLiteral("menu_book"), theme.colors.primary, 28, devicePixelRatioF()));
    h->addWidget(book);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    const QColor ink = theme.colors.onPrimaryContainer.value_or(theme.colors.onSurface);
    auto* title = new QLabel(QString::fromUtf16(library_portals::witnessTitle), witness);
    title->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 700; color: %1;").arg(cssColor(ink)));
    // The title and the number can be selected with the mouse, which leaves a way to copy them
    // besides the button.
    title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(title);
    auto* isbn = new QLabel(QString::fromUtf16(library_portals::witnessIsbn), witness);
    isbn->setObjectName(QStringLiteral("portalWizardWitnessIsbn"));
    isbn->setStyleSheet(style_sheets::sizedInk(ink, 13));
    isbn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(isbn);
    h->addLayout(lines, 1);
    _copy = new QPushButton(witness);
    _copy->setObjectName(QStringLiteral("portalWizardCopyIsbn"));
    _copy->setProperty("variant", QStringLiteral("text"));
    _copy->setIcon(material_icon::icon(QStringLiteral("content_copy"), ink, 20));
    _copy->setToolTip(_options.translate(QStringLiteral("library_wizard_copy_isbn")));
    _copy->setAccessibleName(_copy->toolTip());
    connect(_copy, &QPushButton::clicked, this, [this] {
        // Copies the same constant that the label shows, so the two cannot drift apart.
        QGuiApplication::clipboard()->setText(QString::fromUtf16(library_portals::witnessIsbn));
        SnackBarOptions shortly;
        shortly.duration = std::chrono::seconds(2);
        AppSnackBar::success(this, _options.translate(QStringLiteral("library_wizard_isbn_copied")), shortly);
    });
    h->addWidget(_copy);
    v->addWidget(witness);
    v->addStretch(1);
    return page;
}

QWidget* LibraryPortalWizard::buildPasteStep() {
    const ThemeData& theme = ThemeData::current();
    auto* page = new QWidget(_steps);
    page->setObjectName(QStringLiteral("portalWizardPasteStep"));
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* label = new QLabel(_options.translate(QStringLiteral("library_wizard_paste_label")), page);
    // Shares its object name with the main text of the other pages, because stepText() looks it up
    // by that name.
    label->setObjectName(QStringLiteral("portalWizardStepText"));
    label->setWordWrap(true);
    label->setStyleSheet(style_sheets::sizedInk(theme.colors.onSurface, 14));
    v->addWidget(label);
    _address = new QLineEdit(page);
    _address->setObjectName(QStringLiteral("portalWizardAddress"));
    _address->setAccessibleName(label->text());
    _address->setPlaceholderText(QStringLiteral("https://"));
    _address->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    _address->setMinimumHeight(40);
    label->setBuddy(_address);
    connect(_address, &QLineEdit::textChanged, this, [this] {
        // Error, template and verdict all belong to the address as it was. Dropping the template
        // also disables Save until the new address has been checked. The counter tells a check
        // still running that its answer is out of date.
        ++_addressEdits;
        _error.reset();
        _template.reset();
        _verdict.reset();
        refresh();
    });
    connect(_address, &QLineEdit::returnPressed, this, [this] {
        // The button's enabled state already covers a blank field and a running check, so Return
        // needs no tests of its own.
        if (_verify->isEnabled()) zone::spawn(verify());
    });
    v->addWidget(_address);
    _errorLine = new QLabel(page);
    _errorLine->setObjectName(QStringLiteral("portalWizardError"));
    _errorLine->setWordWrap(true);
    _errorLine->setStyleSheet(style_sheets::smallInk(theme.colors.error));
    v->addWidget(_errorLine);
    _checking = new ProgressSpinner(theme.colors.primary, 24, 2.5, page);
    _checking->setObjectName(QStringLiteral("portalWizardChecking"));
    v->addWidget(_checking, 0, Qt::AlignLeft);
    // The error line, the spinner and this row all start hidden, through the refresh() at the end
    // of the constructor.
    _verdictRow = new QWidget(page);
    _verdictRow->setObjectName(QStringLiteral("portalWizardVerdict"));
    auto* h = new QHBoxLayout(_verdictRow);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(8);
    _verdictIcon = new QLabel(_verdictRow);
    h->addWidget(_verdictIcon, 0, Qt::AlignTop);
    _verdictText = new QLabel(_verdictRow);
    _verdictText->setObjectName(QStringLiteral("portalWizardVerdictText"));
    _verdictText->setWordWrap(true);
    h->addWidget(_verdictText, 1);
    v->addWidget(_verdictRow);
    v->addStretch(1);
    return page;
}

// The search starts at the current page, so the shared object name finds that page's own label.
QLabel* LibraryPortalWizard::stepText() const {
    return _steps->currentWidget()->findChild<QLabel*>(QStringLiteral("portalWizardStepText"));
}

QWidget* LibraryPortalWizard::initialFocus() const { return _step == 0 ? _name : _address; }

// Callers pass 0 to 2. The order matters: a widget on a hidden page or a disabled button does not
// take the focus, so the page is switched and refresh() has enabled Next before the focus moves.
void LibraryPortalWizard::goTo(int step) {
    _step = step;
    _steps->setCurrentIndex(step);
    refresh();
    if (step == 0) _name->setFocus();
    if (step == 1) _next->setFocus();
    if (step == 2) _address->setFocus();
}

// Safe to repeat at any time after construction, since it reads the state and does not change the
// step, the results or the typed texts.
void LibraryPortalWizard::refresh() {
    const ThemeData& theme = ThemeData::current();
    _left->setText(_options.translate(_step == 0 ? QStringLiteral("cancel") : QStringLiteral("back")));
    _next->setVisible(_step < 2);
    // The search page asks for no input, so Next is open there; on the first page it needs a name
    // that is more than spaces.
    _next->setEnabled(_step == 1 || !_name->text().trimmed().isEmpty());
    _verify->setVisible(_step == 2);
    _save->setVisible(_step == 2);
    _verify->setEnabled(!_verifying && !_address->text().trimmed().isEmpty());
    // The verdict is left out on purpose: an address that gave a template can be saved even when
    // its page was not confirmed.
    _save->setEnabled(_template.has_value() && !_verifying);
    if (_error) {
        // Errors other than notHttps share the message about the witness book. When there is no
        // error the old text stays in the label, which is then hidden.
        _errorLine->setText(_options.translate(*_error == LibraryTemplateError::notHttps ? QStringLiteral("library_wizard_error_https")
                                                                                          : QStringLiteral("library_wizard_error_witness")));
    }
    _errorLine->setVisible(_error.has_value());
    _address->setProperty("error", _error.has_value());
    _checking->setVisible(_verifying);
    _verdictRow->setVisible(_verdict.has_value());
    if (_verdict) {
        // An unconfirmed page gets the info icon and a neutral ink instead of the error colour, as
        // it does not prevent saving.
        const bool ok = *_verdict == Verdict::ok;
        const QColor ink = ok ? accessible_colors::readableOn(theme.scaffoldBackground, material_palette::kGreen800, 3.0)
                              : theme.colors.onSurfaceVariant;
        _verdictIcon->setPixmap(material_icon::pixmap(ok ? QStringLiteral("check_circle") : QStringLiteral("info_outline"), ink, 20,
                                                      devicePixelRatioF()));
        _verdictText->setText(_options.translate(ok ? QStringLiteral("library_wizard_verdict_ok") : QStringLiteral("library_wizard_verdict_partial")));
        _verdictText->setStyleSheet(style_sheets::sizedInk(ok ? ink : theme.colors.onSurfaceVariant, 13));
    }
}

// Works in two stages: parsing gives a template or an error at once, and only with a template does
// the probe follow. The state is shown through refresh() before the wait and again after it.
QCoro::Task<> LibraryPortalWizard::verify() {
    // One check at a time: a second would share the flag and the verdict with the first.
    if (_verifying) co_return;
    const LibraryTemplateParse parse = library_portals::parseLibraryResultUrl(_address->text());
    // Without a template there is nothing to save or probe, so the results of an earlier check go
    // and the error takes their place.
    if (!parse.urlTemplate) {
        _error = parse.error;
        _template.reset();
        _verdict.reset();
        refresh();
        co_return;
    }
    // The dialog can be closed and deleted while the probe runs, and the coroutine would then
    // resume with a dead this.
    QPointer<LibraryPortalWizard> self(this);
    _error.reset();
    // Stored before the probe answers, so that an unconfirmed address keeps its template. Save
    // still stays disabled during the check because of the flag set next.
    _template = parse.urlTemplate;
    _verifying = true;
    _verdict.reset();
    refresh();
    // Remembers which text is being checked. If the count is 5 here and one more character makes
    // it 6, the answer brings no verdict, and the template has already been cleared by the edit.
    const int edits = _addressEdits;
    const QString address = _address->text().trimmed();
    QCoro::Task<bool> probing = _options.probe(address);
    bool ok = false;
    try {
        ok = co_await probing;
    } catch (...) {
        // A probe that throws counts as unconfirmed, so a site that cannot be reached still leaves
        // the user able to save.
        ok = false;
    }
    if (!self) co_return;
    // Cleared even when the address was edited in the meantime; otherwise Verify and Save would
    // stay disabled and the spinner would go on.
    _verifying = false;
    // An address edited during the check has no verdict of its own yet.
    if (edits == _addressEdits) _verdict = ok ? Verdict::ok : Verdict::unconfirmed;
    refresh();
}

QCoro::Task<> LibraryPortalWizard::save() {
    // Repeats the condition of the Save button because save() is public and can be called without
    // it.
    if (!_template || _verifying) co_return;
    // The name is trimmed but not tested: the last page is reached through Next, which needs a
    // name that is not blank.
    const LocalLibraryPortal portal{_name->text().trimmed(), *_template};
    if (_options.kind == PortalWizardKind::library) {
        _settings.addMyLibraryPortal(portal);
    } else {
        _settings.addMyCustomBookshop(portal);
    }
    // Comes last, as closing a wizard made by openOver() also leads to its deletion.
    accept();
}

// The width is fixed and the height follows the layout, but not below 300: a layout that asks for
// 200 gets 300, one that asks for 420 gets 420.
QSize LibraryPortalWizard::sizeHint() const { return {560, std::max(300, layout()->sizeHint().height())}; }

// The caller gets a pointer it does not own, valid until the wizard closes. The probe stays unset,
// so the constructor puts in the default one.
LibraryPortalWizard* LibraryPortalWizard::openOver(QWidget* context, ThemeProvider& settings, TranslateFn translate,
                                                   PortalWizardKind kind) {
    Options options;
    options.kind = kind;
    options.translate = std::move(translate);
    auto* wizard = new LibraryPortalWizard(settings, std::move(options), rootWindowOfWizard(context));
    wizard->setAttribute(Qt::WA_DeleteOnClose);
    wizard->show();
    return wizard;
}

// The way the dialog ended is not passed on, so a caller that needs to know whether a portal was
// added has to look at the settings.
QCoro::Task<> LibraryPortalWizard::showOver(QWidget* context, ThemeProvider& settings, TranslateFn translate, PortalWizardKind kind) {
    LibraryPortalWizard* wizard = openOver(context, settings, std::move(translate), kind);
    co_await awaitFinished(wizard);
}

