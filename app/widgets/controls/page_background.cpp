/*
 * Fills the page's whole rectangle with the theme style's gradient, spanned over that same
 * rectangle, so it stretches with the page.
 */
#include "widgets/controls/page_background.h"

#include <QPainter>
#include <QWidget>

#include "state/theme_provider.h"
#include "theme/app_design.h"

void paintPageBackground(QWidget* page, const ThemeProvider* theme) {
    if (!theme) return;
    QPainter painter(page);
    painter.fillRect(page->rect(), AppDesign::pageGradientForTheme(theme->themeStyle()).toGradient(QRectF(page->rect())));
}
