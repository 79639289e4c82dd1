/*
 * Shows the sign-in form and carries a sign-in through to the book list. _login sends the user
 * name and password; the answer leads to _onLoginSuccess, to an error in the form, or to the code
 * dialog, whose verified signal joins the same success path. That path stores the token and the
 * user's details before it navigates. A sheet for the server address logs out before it switches
 * servers. The coroutines hold the screen through a QPointer, since it can be destroyed during an
 * await, and test it before using members again.
 */
#include "screens/login/login_screen.h"

#include "widgets/controls/text_labels.h"
#include "widgets/shell/shell_navigator.h"

#include <QAction>
#include <QDebug>
#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "backends/account_backend.h"
#include "platform/http_types.h"
#include "state/theme_provider.h"
#include "screens/login/login_mfa_dialog.h"
#include "screens/login/login_server_sheet.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/app_version.h"
#include "utils/errors.h"
#include "widgets/messages/readable_error.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"

namespace {

constexpr int kEntranceMs = 800;
constexpr int kCardMaxWidth = 400;

// The application's style sheet colours every label: a colour of its own needs one too.
void setTextColor(QWidget* widget, const QColor& color) {
    widget->setStyleSheet(style_sheets::inkOnClear(color));
}

// A round white badge at 20 % opacity with the open-book icon.
class Badge final : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(88, 88); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 0.2));
        p.drawEllipse(rect());
        // Centres the icon: (88 - 48) / 2 leaves 20 pixels on each side.
        material_icon::paint(p, QRectF(20, 20, 48, 48), QStringLiteral("menu_book"), Qt::white, 48);
    }
};

// The card that holds the form, in the theme's card colour.
class Card final : public QWidget {
public:
    Card(const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }

private:
    QColor _color;
};

// Only "dark" gets the vertical gradient; any other style name, including the "default" that
// paintEvent uses without a theme, gets the diagonal one. The points are fractions of the painted
// area.
GradientSpec backgroundFor(const QString& themeStyle) {
    if (themeStyle == QLatin1String("dark")) {
        return {QPointF(0.5, 0), QPointF(0.5, 1), {QColor(0x0F172A), QColor(0x1E293B)}, {}};
    }
    return {QPointF(0, 0), QPointF(1, 1), {QColor(0x4F46E5), QColor(0x7C3AED)}, {}};
}

// A fill that is unset or fully transparent is replaced by the surface colour. The validity test
// matters because the name of an invalid QColor is black, and HexArgb keeps the alpha that a plain
// name() would drop.
QString fieldStyle(const ThemeData& theme) {
    return QStringLiteral(
               "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 12px; "
               "padding: 10px 8px; min-height: 24px; } QLineEdit:focus { border: 2px solid %4; }")
        .arg(theme.input.fill.isValid() && theme.input.fill.alpha() > 0 ? theme.input.fill.name(QColor::HexArgb)
                                                                          : theme.colors.surface.name(),
             theme.colors.onSurface.name(), theme.colors.outline.name(), theme.colors.primary.name());
}

}  // namespace

LoginScreen::LoginScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("loginScreen"));
    // Replaced once here, so later code can call translate without a test. The pointers in _deps
    // may be null and are tested where they are used.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    const TranslateFn& tr = _deps.translate;
    const ThemeData theme = ThemeData::current();
    const QColor primary = theme.colors.primary;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollAreaFrame());
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    _pageLayout = new QVBoxLayout(page);
    _pageLayout->setContentsMargins(24, 24, 24, 16);
    // Together with the equal stretch added below the column, this centres the form vertically
    // when there is room to spare.
    _pageLayout->addStretch(1);
    scroll->setWidget(page);
    // The scroll area fills what it holds; the gradient behind must show through.
    page->setAutoFillBackground(false);

    _column = new QWidget(page);
    _column->setObjectName(QStringLiteral("loginColumn"));
    _column->setMaximumWidth(kCardMaxWidth);
    auto* column = new QVBoxLayout(_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred at up to the card's width; the sides take what is left.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The large stretch gives the column nearly all the width until its maximum stops it. By
    // stretch alone, a row of 306 pixels gives it 306 * 100 / 102 = 300; in a row of 1000 it stops
    // at 400 and the sides share the other 600.
    row->addWidget(_column, 100);
    row->addStretch(1);
    _pageLayout->addLayout(row);

    column->addWidget(new Badge(_column), 0, Qt::AlignHCenter);
    column->addSpacing(8);
    QLabel* appTitle = text_labels::wrapped(tr(QStringLiteral("app_title")), _column, {.scale = 2.0, .weight = QFont::Bold});
    appTitle->setObjectName(QStringLiteral("loginAppTitle"));
    appTitle->setAlignment(Qt::AlignHCenter);
    setTextColor(appTitle, Qt::white);
    column->addWidget(appTitle);
    column->addSpacing(16);

    auto* card = new Card(theme.card.color.isValid() ? theme.card.color : theme.colors.surface, _column);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMaximumWidth(kCardMaxWidth);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* form = new QVBoxLayout(card);
    form->setContentsMargins(24, 28, 24, 28);
    form->setSpacing(12);
    const QColor onSurface = theme.colors.onSurface;

    QLabel* title = text_labels::wrapped(tr(QStringLiteral("login_title")), card, {.scale = 1.45, .weight = QFont::Bold});
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignHCenter);
    setTextColor(title, onSurface);
    form->addWidget(title);
    QLabel* subtitle = text_labels::wrapped(tr(QStringLiteral("login_subtitle")), card, {.scale = 1.0, .weight = QFont::Normal});
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setAlignment(Qt::AlignHCenter);
    setTextColor(subtitle, theme.colors.onSurfaceVariant);
    form->addWidget(subtitle);
    form->addSpacing(8);

    _errorBox = new QFrame(card);
    _errorBox->setObjectName(QStringLiteral("loginErrorBox"));
    const QColor errorFg = theme.colors.onErrorContainer.value_or(theme.colors.error);
    // Without a container colour of its own, the box uses the error colour at 12 % opacity, which
    // is why the style sheet below needs the name with alpha.
    const QColor errorBg = theme.colors.errorContainer.value_or(withAlpha(theme.colors.error, 0.12));
    // The object name limits the rule to the box. QLabel derives from QFrame, so a bare QFrame
    // selector would also give the icon and the text their own background and corners.
    _errorBox->setStyleSheet(QStringLiteral("QFrame#loginErrorBox { background: %1; border-radius: 12px; }")
                                 .arg(errorBg.name(QColor::HexArgb)));
    auto* errorRow = new QHBoxLayout(_errorBox);
    errorRow->setContentsMargins(12, 10, 12, 10);
    errorRow->setSpacing(10);
    auto* errorIcon = new QLabel(_errorBox);
    errorIcon->setPixmap(material_icon::pixmap(QStringLiteral("error_outline"), errorFg, 20, devicePixelRatioF()));
    errorRow->addWidget(errorIcon, 0, Qt::AlignTop);
    _errorText = text_labels::wrapped(QString(), _errorBox, {.scale = 0.95, .weight = QFont::Medium});
    _errorText->setObjectName(QStringLiteral("loginErrorText"));
    _errorText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(_errorText, errorFg);
    errorRow->addWidget(_errorText, 1);
    _errorBox->hide();
    form->addWidget(_errorBox);

    const QString fields = fieldStyle(theme);
    const QColor iconColor = theme.colors.onSurfaceVariant;
    // Adds the label to the form as it is called, so each call has to come just before its field
    // is added. The label is returned so that the field can become its buddy.
    const auto caption = [&](const QString& text) {
        QLabel* label = text_labels::wrapped(text, card, {.scale = 0.9, .weight = QFont::Medium});
        setTextColor(label, theme.colors.onSurfaceVariant);
        form->addWidget(label);
        return label;
    };

    QLabel* userCaption = caption(tr(QStringLiteral("username")));
    _username = new QLineEdit(card);
    _username->setObjectName(QStringLiteral("usernameField"));
    _username->setPlaceholderText(tr(QStringLiteral("username")));
    _username->setAccessibleName(tr(QStringLiteral("username")));
    _username->setStyleSheet(fields);
    _username->addAction(material_icon::icon(QStringLiteral("person"), iconColor, 20), QLineEdit::LeadingPosition);
    userCaption->setBuddy(_username);
    form->addWidget(_username);

    QLabel* passwordCaption = caption(tr(QStringLiteral("password")));
    _password = new QLineEdit(card);
    _password->setObjectName(QStringLiteral("passwordField"));
    _password->setPlaceholderText(tr(QStringLiteral("password")));
    _password->setAccessibleName(tr(QStringLiteral("password")));
    _password->setStyleSheet(fields);
    _password->setEchoMode(QLineEdit::Password);
    _password->addAction(material_icon::icon(QStringLiteral("lock"), iconColor, 20), QLineEdit::LeadingPosition);
    // Starts with the icon that _togglePassword shows for a hidden password, matching the echo
    // mode set above.
    _eye = _password->addAction(material_icon::icon(QStringLiteral("visibility"), iconColor, 20),
                                QLineEdit::TrailingPosition);
    _eye->setObjectName(QStringLiteral("togglePasswordAction"));
    _eye->setToolTip(tr(QStringLiteral("tooltip_toggle_password")));
    passwordCaption->setBuddy(_password);
    form->addWidget(_password);
    connect(_eye, &QAction::triggered, this, &LoginScreen::_togglePassword);
    // Enter moves on to the password here; only Enter in the password field submits the form.
    connect(_username, &QLineEdit::returnPressed, this, [this] { _password->setFocus(Qt::TabFocusReason); });
    connect(_password, &QLineEdit::returnPressed, this, [this] {
        if (!_loading) zone::spawn(_login());
    });
    form->addSpacing(8);

    _loginButton = new QPushButton(tr(QStringLiteral("login_btn")), card);
    _loginButton->setObjectName(QStringLiteral("loginButton"));
    _loginButton->setFixedHeight(56);
    _loginButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _loginButton->setCursor(Qt::PointingHandCursor);
    _loginButton->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px; "
                       "font-weight: 600; font-size: 16px; } QPushButton:disabled { background: %3; }")
            .arg(primary.name(), theme.colors.onPrimary.name(), withAlpha(primary, 0.7).name(QColor::HexArgb)));
    // A layout inside the button keeps the spinner centred where the caption was, which
    // _setLoading clears. The fixed height keeps the button from shrinking without its text.
    auto* buttonLayout = new QHBoxLayout(_loginButton);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    _spinner = new ProgressSpinner(Qt::white, 24, 2.5, _loginButton);
    _spinner->setObjectName(QStringLiteral("loginProgress"));
    _spinner->hide();
    buttonLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    connect(_loginButton, &QPushButton::clicked, this, [this] { zone::spawn(_login()); });
    form->addWidget(_loginButton);
    column->addWidget(card);
    column->addSpacing(8);

    auto* server = new QPushButton(material_icon::icon(QStringLiteral("settings"), Qt::white, 20),
                                   tr(QStringLiteral("server_settings_title")), _column);
    server->setObjectName(QStringLiteral("serverSettingsButton"));
    server->setFlat(true);
    server->setCursor(Qt::PointingHandCursor);
    server->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: none; "
                                         "padding: 8px 16px; font-weight: 600; } "
                                         "QPushButton:hover { background: rgba(255, 255, 255, 0.12); border-radius: 16px; }"));
    connect(server, &QPushButton::clicked, this, &LoginScreen::_showServerSettings);
    column->addWidget(server, 0, Qt::AlignHCenter);

    _pageLayout->addStretch(1);
    // Belongs to the page and not to _column, so the fade does not touch it.
    QLabel* version = text_labels::wrapped(versionLabel(), page, {.scale = 0.8, .weight = QFont::Normal});
    version->setObjectName(QStringLiteral("loginVersion"));
    version->setAlignment(Qt::AlignHCenter);
    setTextColor(version, withAlpha(Qt::white, 0.6));
    _pageLayout->addWidget(version);

    setTabOrder(_username, _password);
    setTabOrder(_password, _loginButton);
    // Giving the screen focus puts the cursor into the user name field.
    setFocusProxy(_username);

    // Fades in (ease-in) while it slides up from a tenth of the height (ease-out).
    auto* fade = new QGraphicsOpacityEffect(_column);
    // Starts invisible, so the first paint does not flash the finished form before the animation
    // has set a value.
    fade->setOpacity(0);
    _column->setGraphicsEffect(fade);
    _entrance = new QVariantAnimation(this);
    _entrance->setStartValue(0.0);
    _entrance->setEndValue(1.0);
    _entrance->setDuration(kEntranceMs);
    connect(_entrance, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { _applyEntrance(value.toReal()); });
    // Ending at exactly 1.0 brings the top margin back to 24 and stops resizeEvent from applying
    // the entrance again.
    connect(_entrance, &QVariantAnimation::finished, this, [this] {
        _applyEntrance(1.0);
        // Without the effect the form paints straight to the window again.
        _column->setGraphicsEffect(nullptr);
    });
    _entrance->start();
}

// The sheet is found through its content and closed along with the screen, because its signals act
// on this screen.
LoginScreen::~LoginScreen() {
    if (_mfaDialog) _mfaDialog->deleteLater();
    if (_serverSheet) {
        if (auto* sheet = ModalBottomSheet::openOn(_serverSheet)) sheet->close();
    }
}

LoginMfaDialog* LoginScreen::mfaDialog() const { return _mfaDialog; }
LoginServerSheet* LoginScreen::serverSheet() const { return _serverSheet; }

QString LoginScreen::versionLabel() { return QStringLiteral("v") + app_version::name(); }

bool LoginScreen::entranceRunning() const { return _entrance && _entrance->state() == QAbstractAnimation::Running; }

// Sets opacity and top margin for one moment of the entrance. At progress 0.5 and a height of 800,
// the opacity is 0.5 squared = 0.25; the ease-out has covered 0.875 of the way, so 0.125 * 800 /
// 10 = 10 pixels are added and the margin is 34. At progress 0 the same height gives 80 extra
// pixels.
void LoginScreen::_applyEntrance(qreal progress) {
    _entranceProgress = progress;
    // Once the entrance is over the effect has been removed and the cast gives null, so only the
    // margins are set.
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(_column->graphicsEffect())) {
        fade->setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(progress));
    }
    const qreal remaining = 1.0 - QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress);
    const int offset = int(remaining * height() / 10.0);
    _pageLayout->setContentsMargins(24, 24 + offset, 24, 16);
}

void LoginScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The slide distance depends on the height, so a resize during the entrance recomputes it at
    // the same progress. Afterwards the margin no longer depends on the size.
    if (_entranceProgress < 1.0) _applyEntrance(_entranceProgress);
}

void LoginScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Read at each paint, so a changed theme style shows with the next repaint.
    const QString style = _deps.theme ? _deps.theme->themeStyle() : QStringLiteral("default");
    painter.fillRect(rect(), backgroundFor(style).toGradient(QRectF(rect())));
    QWidget::paintEvent(event);
}

void LoginScreen::_togglePassword() {
    // Flipped first, because both the echo mode and the icon below follow the new value.
    _obscure = !_obscure;
    _password->setEchoMode(_obscure ? QLineEdit::Password : QLineEdit::Normal);
    const QColor iconColor = ThemeData::current().colors.onSurfaceVariant;
    _eye->setIcon(material_icon::icon(_obscure ? QStringLiteral("visibility") : QStringLiteral("visibility_off"),
                                      iconColor, 20));
}

// Switches the button between caption and spinner. Disabling it stops clicks, while Enter in the
// password field is held back by _loading itself.
void LoginScreen::_setLoading(bool loading) {
    _loading = loading;
    _loginButton->setEnabled(!loading);
    _loginButton->setText(loading ? QString() : _deps.translate(QStringLiteral("login_btn")));
    _spinner->setVisible(loading);
}

// Keeps the stored error and the box in step: nullopt clears the text and hides the box, and a
// message shows it.
void LoginScreen::_setError(std::optional<QString> message) {
    _error = std::move(message);
    _errorText->setText(_error.value_or(QString()));
    _errorBox->setVisible(_error.has_value());
}

// Runs one sign-in attempt. The outcome is collected in failure and askForCode and applied to the
// form only after the try block, when the screen is known to exist and loading has ended. Both
// fields are sent as typed; a user name of spaces alone is not empty and passes the check.
QCoro::Task<> LoginScreen::_login() {
    if (_loading) co_return;
    const QString username = _username->text();
    const QString password = _password->text();
    if (username.isEmpty() || password.isEmpty()) {
        _setError(QStringLiteral("Please fill in all fields"));
        co_return;
    }
    // Set before the first await, so a second click or Enter during the request returns at the
    // top.
    _setLoading(true);
    _setError(std::nullopt);
    QPointer<LoginScreen> self(this);
    // Read by the failure branch, which runs after the screen may be gone.
    const TranslateFn translate = _deps.translate;
    std::optional<QString> failure;
    bool askForCode = false;
    try {
        // Thrown inside the try, so a missing backend ends in the form's error box like any other
        // failure and loading is switched off again.
        if (!_deps.account) throw StateError("no API client");
        const LoginResult result = co_await _deps.account->login(username, password);
        if (!self) co_return;
        switch (result.outcome) {
            case LoginResult::Outcome::SignedIn:
                // Awaited while loading is still on, so the form stays locked until the session is
                // stored. An exception from saving the token lands in the catch below and shows as
                // a failed login.
                co_await _onLoginSuccess(result.token, username);
                if (!self) co_return;
                break;
            case LoginResult::Outcome::CodeRequired:
                // Only noted here; the dialog opens after loading has ended, so that cancelling it
                // leaves a usable form.
                askForCode = true;
                break;
            case LoginResult::Outcome::Refused:
                failure = QStringLiteral("Invalid credentials");
                break;
        }
    } catch (...) {
        failure = QStringLiteral("Login failed: ") + readable_error::sentence(std::current_exception(), translate);
    }
    // Reached after exceptions too, where the screen may have been destroyed during the await.
    if (!self) co_return;
    _setLoading(false);
    if (askForCode) {
        _showMfaDialog(username, password);
        co_return;
    }
    if (failure) _setError(failure);
}

// Stores the session, fetches the user's details and opens the book list; used by _login and by
// the code dialog. The strings come by value because the coroutine outlives the signal argument
// they may come from. The service pointers are copied before the first await, so saving can finish
// even if the screen goes away, and the services have to outlive it.
QCoro::Task<> LoginScreen::_onLoginSuccess(QString token, QString username) {
    QPointer<LoginScreen> self(this);
    AuthService* auth = _deps.auth;
    AccountBackend* account = _deps.account;
    if (auth) {
        co_await auth->saveToken(token);
        co_await auth->saveUsername(username);
    }
    std::optional<QString> contextFailure;
    try {
        if (!account) throw StateError("no API client");
        const std::optional<UserInfo> me = co_await account->getMe();
        if (me && auth) {
            // Each id is optional; one that is missing leaves the stored value as it is.
            if (me->userId) co_await auth->saveUserId(*me->userId);
            if (me->libraryId) co_await auth->saveLibraryId(*me->libraryId);
        }
    } catch (...) {
        // The token is already saved at this point, so failing to fetch or store the details is
        // only logged and the user still gets to the books.
        contextFailure = errorText(std::current_exception());
    }
    if (contextFailure) qWarning().noquote() << QStringLiteral("Failed to fetch user context: ") + *contextFailure;
    if (!self) co_return;
    // Comes last, since navigating can take this screen away; _login tests self again after the
    // call.
    if (_deps.navigator) _deps.navigator->go(QStringLiteral("/books"));
}

void LoginScreen::_showMfaDialog(const QString& username, const QString& password) {
    if (!_deps.account) return;
    // A dialog left from an earlier attempt holds that attempt's user name and password, so it is
    // replaced rather than reused.
    if (_mfaDialog) _mfaDialog->deleteLater();
    auto* dialog = new LoginMfaDialog(*_deps.account, username, password, _deps.translate, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _mfaDialog = dialog;
    // With this screen as context, the connection ends when the screen is destroyed, and the
    // captured pointer is not used after that.
    connect(dialog, &LoginMfaDialog::verified, this,
            [this, username](const QString& token) { zone::spawn(_onLoginSuccess(token, username)); });
    // open() returns at once, unlike exec(); a correct code comes back through verified, and a
    // cancel needs no handling here.
    dialog->open();
}

void LoginScreen::_showServerSettings() {
    const QString current = _deps.api ? _deps.api->baseUrl() : QString();
    auto* content = new LoginServerSheet(current, _deps.translate);
    _serverSheet = content;
    const ThemeData theme = ThemeData::current();
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, theme.bottomSheet.background.isValid()
                                                                        ? theme.bottomSheet.background
                                                                        : theme.colors.surface);
    // Without a sheet nothing has taken over the content, which was created without a parent, so
    // it is deleted here.
    if (!sheet) {
        content->deleteLater();
        return;
    }
    // The handlers below can run when the sheet has already closed, so they test this pointer
    // first.
    QPointer<ModalBottomSheet> opened(sheet);
    content->urlField()->setFocus();
    connect(content, &LoginServerSheet::cancelRequested, sheet, [opened] {
        if (opened) opened->close();
    });
    // Closes the sheet and goes to the books without touching the stored session or the server
    // address.
    connect(content, &LoginServerSheet::newServerSetupRequested, this, [this, opened] {
        if (opened) opened->close();
        if (_deps.navigator) _deps.navigator->go(QStringLiteral("/books"));
    });
    connect(content, &LoginServerSheet::saveRequested, this, [this, opened](const QString& url) {
        // Captures nothing on purpose: a coroutine lambda's captures live in the lambda object,
        // which ends with this handler, while parameters are copied into the coroutine frame and
        // survive the await.
        auto apply = [](QPointer<LoginScreen> self, QPointer<ModalBottomSheet> sheet, QString address) -> QCoro::Task<> {
            AuthService* auth = self ? self->_deps.auth : nullptr;
            // The session belongs to the old server.
            if (auth) co_await auth->logout();
            // If the screen goes away during the logout, the session has ended but the address
            // stays unchanged.
            if (!self) co_return;
            // Set only after the logout has finished, so that the logout does not run against the
            // new address.
            if (self->_deps.api) self->_deps.api->setBaseUrl(address);
            if (sheet) sheet->close();
            const QString message = self->_deps.translate(QStringLiteral("server_changed")) + QLatin1Char(' ') + address;
            AppSnackBar::info(self, message);
        };
        zone::spawn(apply(QPointer<LoginScreen>(this), opened, url));
    });
}
