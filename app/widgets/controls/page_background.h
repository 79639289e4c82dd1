#pragma once

// The gradient of the theme style behind a whole page.

class QWidget;
class ThemeProvider;

// Paints `page`'s rectangle in the style `theme` holds; nothing without a theme. Called from
// the page's paintEvent, before its own painting.
void paintPageBackground(QWidget* page, const ThemeProvider* theme);
