#include "placeholder_page.h"

#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "state/ui_text.h"
#include "navigation/router.h"
#include "services/translation_service.h"
#include "theme/font_scale.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"

namespace {

// The navigator of the shell around the page, else none (a full-window page uses the router).
ShellNavigator* shellNavigatorOf(const QWidget* page) {
    ScaffoldWithNav* shell = ScaffoldWithNav::of(const_cast<QWidget*>(page));
    return shell ? shell->appBarServices().navigator : nullptr;
}

}  // namespace

PlaceholderPage::PlaceholderPage(const QString& titleKey, const QString& location, QWidget* parent)
    : QWidget(parent), _titleKey(titleKey), _location(location) {
    setObjectName(QStringLiteral("placeholderPage"));
    _layout = new QVBoxLayout(this);
    _layout->addStretch();
    _heading = new QLabel(this);
    _heading->setObjectName(QStringLiteral("placeholderTitle"));
    _heading->setAlignment(Qt::AlignCenter);
    _heading->setWordWrap(true);
    _heading->setTextFormat(Qt::PlainText);
    QFont font = _heading->font();
    scaleFont(font, 1.6);
    font.setBold(true);
    _heading->setFont(font);
    _layout->addWidget(_heading);
    _note = new QLabel(this);
    _note->setObjectName(QStringLiteral("placeholderNote"));
    _note->setAlignment(Qt::AlignCenter);
    _note->setWordWrap(true);
    _layout->addWidget(_note);
    _layout->addSpacing(12);
    _back = new QPushButton(this);
    _back->setObjectName(QStringLiteral("placeholderBack"));
    _back->setProperty("variant", QStringLiteral("outlined"));
    // The tour's own page leads on by itself, as the app bar shows no back arrow there.
    _back->setVisible(location != QLatin1String("/onboarding"));
    _back->setCursor(Qt::PointingHandCursor);
    connect(_back, &QPushButton::clicked, this, &PlaceholderPage::goBack);
    _layout->addWidget(_back, 0, Qt::AlignHCenter);
    _layout->addStretch();
    retranslate();
}

QString PlaceholderPage::title() const {
    return TranslationService::translateByLocale(ui_text::language(), _titleKey);
}

void PlaceholderPage::setBackActionShown(bool shown) { _back->setVisible(shown); }

bool PlaceholderPage::canGoBack() const {
    if (ShellNavigator* nav = shellNavigatorOf(this)) return nav->canPop();
    const Router* router = activeAppRouter();
    return router && router->canPop();
}

void PlaceholderPage::goBack() {
    const bool back = canGoBack();
    const QString library = QStringLiteral("/books");
    if (ShellNavigator* nav = shellNavigatorOf(this)) {
        back ? nav->pop() : nav->go(library);
    } else if (Router* router = activeAppRouter()) {
        back ? router->pop() : router->go(library);
    }
}

void PlaceholderPage::retranslate() {
    _heading->setText(title());
    _note->setText(ui_text::translated("screen_not_available_yet", "This screen is not available yet."));
    const QString label = canGoBack() ? ui_text::translated("back", "Back")
                                      : ui_text::translated("go_to_library", "Go to library");
    _back->setText(label);
    // After the text, which sets a shortcut of its own. Alt+Left, as in browsers and file
    // managers (the platform's first "Back" binding may be a media key).
    _back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    const QColor primary = ThemeData::current().colors.primary;
    _back->setIcon(material_icon::icon(QStringLiteral("arrow_back"), primary, 18));
    // The keyboard focus shows as a stronger outline.
    _back->setStyleSheet(QStringLiteral("QPushButton:focus { border: 2px solid %1; outline: none; }").arg(primary.name()));
    _back->setAccessibleName(label);
    _back->setToolTip(QStringLiteral("%1 (%2)").arg(label, _back->shortcut().toString(QKeySequence::NativeText)));
    setAccessibleName(_heading->text());
    setWindowTitle(_heading->text());
}

void PlaceholderPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The language and the page stack may have changed since the page was built.
    retranslate();
}
