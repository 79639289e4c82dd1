/*
 * Shows a plain error page with a warning icon, a title, a message and a retry button. The texts
 * are looked up by the system's language, with an English wording passed along for each, so the
 * constructor needs nothing but a parent widget. Retry works through whichever router is active
 * when the button is pressed.
 */
#include "error_screen.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "navigation/router.h"

QString ReleaseErrorScreen::platformLanguage() {
    // The name has the form language_TERRITORY, so "de_AT" is cut to "de".
    QString code = QLocale::system().name().section(QLatin1Char('_'), 0, 0).toLower();
    // Old ISO 639 codes still reported by some systems.
    if (code == QLatin1String("iw")) code = QStringLiteral("he");
    if (code == QLatin1String("in")) code = QStringLiteral("id");
    if (code == QLatin1String("ji")) code = QStringLiteral("yi");
    // The "C" locale names no language and arrives here as "c" after the lowercasing; it is
    // treated as English, like an empty name.
    if (code == QLatin1String("c") || code.isEmpty()) code = QStringLiteral("en");
    return code;
}

ReleaseErrorScreen::ReleaseErrorScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("releaseErrorScreen"));
    const QString language = platformLanguage();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // Paired with the stretch after the button: both take up the spare height, which keeps the
    // block vertically centred.
    layout->addStretch();

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(16);

    auto* title = new QLabel(ui_text::translatedIn(language, "error_unexpected_title", "Something went wrong"), this);
    title->setObjectName(QStringLiteral("errorTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addSpacing(12);

    auto* message = new QLabel(
        ui_text::translatedIn(language, "error_unexpected_message", "An unexpected error occurred. Please try again."),
        this);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setStyleSheet(QStringLiteral("font-size: 14px; color: rgba(0, 0, 0, 138);"));
    layout->addWidget(message);
    layout->addSpacing(24);

    auto* retry = new QPushButton(style()->standardIcon(QStyle::SP_BrowserReload),
                                  ui_text::translatedIn(language, "retry", "Retry"), this);
    retry->setObjectName(QStringLiteral("errorRetry"));
    connect(retry, &QPushButton::clicked, this, [] {
        // The page that failed is built again where it stood, inside the shell when it had one.
        Router* router = activeAppRouter();
        // Without an active router the click does nothing.
        if (!router) return;
        // Passing the extra along with the location hands the page the same argument again; with
        // no current match there is nothing to repeat, so the router is started instead.
        const RouteMatch* match = router->currentMatch();
        if (match) router->go(match->location, match->extra);
        else router->start();
    });
    layout->addWidget(retry, 0, Qt::AlignHCenter);
    layout->addStretch();
}
