/*
 * Shows a web address with its title and offers to open it outside the application. The
 * constructor builds the whole page once, parses the address and enables the open button only for
 * http and https. Settings, when present, supply the background style and a repaint when the
 * appearance changes; the page also works without them.
 */
#include "screens/dev_screens/web_view_screen.h"

#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "state/theme_provider.h"
#include "services/translation_service.h"
#include "widgets/shell/page_navigation.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/open_or_copy.h"
#include "widgets/controls/text_labels.h"

WebViewScreen::WebViewScreen(QString url, QString title, Dependencies deps, QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _title(std::move(title)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("webViewScreen"));
    // This local hides QObject::tr. Without a supplied function it falls back to the application's
    // language, asked for at each lookup. It is used only while the constructor builds the texts.
    const TranslateFn tr = _deps.translate ? _deps.translate : TranslateFn([](const QString& key) {
        return TranslationService::translateByLocale(ui_text::language(), key);
    });
    const ThemeData theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(12);
    _back = new QPushButton(material_icon::icon(QStringLiteral("arrow_back"), theme.colors.primary, 18),
                            tr(QStringLiteral("back")), this);
    _back->setObjectName(QStringLiteral("webViewBack"));
    _back->setProperty("variant", QStringLiteral("text"));
    _back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    connect(_back, &QPushButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
    layout->addWidget(_back, 0, Qt::AlignLeft);
    // This stretch and the one at the end share the spare height, which centres the block between
    // them.
    layout->addStretch();
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("public"), theme.colors.primary, 56, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* heading = text_labels::wrapped(_title, this, {.scale = 1.5, .weight = QFont::Bold});
    heading->setObjectName(QStringLiteral("webViewTitle"));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    QLabel* address = text_labels::wrapped(_url, this);
    address->setObjectName(QStringLiteral("webViewUrl"));
    address->setAlignment(Qt::AlignCenter);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    address->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant.name()));
    layout->addWidget(address);
    QLabel* note = text_labels::wrapped(tr(QStringLiteral("webview_not_embedded")), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    _open = new QPushButton(material_icon::icon(QStringLiteral("open_in_new"), theme.colors.onPrimary, 18),
                            tr(QStringLiteral("webview_open_in_browser")), this);
    _open->setObjectName(QStringLiteral("webViewOpenInBrowser"));
    _open->setMinimumHeight(44);
    _open->setCursor(Qt::PointingHandCursor);
    // Strict parsing rejects malformed addresses instead of repairing them. An address without a
    // scheme can still parse as a relative URL, but its scheme is empty, so the button stays
    // disabled; an empty string is invalid. QUrl lowercases the scheme, so HTTP passes too.
    const QUrl target(_url, QUrl::StrictMode);
    // Only web pages go to the browser.
    _open->setEnabled(target.isValid() && (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https")));
    // The parsed target is captured by value, so what opens is exactly what was checked above.
    connect(_open, &QPushButton::clicked, this, [this, target] { open_or_copy::open(this, target, _deps.translate); });
    layout->addWidget(_open, 0, Qt::AlignHCenter);
    layout->addStretch();
    if (_deps.settings) {
        // Only schedules a repaint: paintEvent reads the style afresh, while label and icon
        // colours stay as built.
        _deps.settings->onChange(ThemeProvider::Setting::Appearance, this, [this] { update(); });
    }
}

// Fills the background before the base class call. The gradient is made for the current rect, so
// it stretches with the window.
void WebViewScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QString style = _deps.settings ? _deps.settings->themeStyle() : QStringLiteral("default");
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(style).toGradient(QRectF(rect())));
    QWidget::paintEvent(event);
}
