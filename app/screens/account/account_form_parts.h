#pragma once

// The pieces the sign-up and change-passphrase forms share: a labelled field with an optional
// hint, a filled button with a spinner, the page's bar with its back button, and its gradient.

#include <functional>

#include <QString>

#include "utils/translation_lookup.h"

class ProgressSpinner;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QVBoxLayout;
class QWidget;
class ShellNavigator;
class ThemeProvider;
class TomekinAppBar;

namespace account_form {

// Adds the label, the field and, when `hint` is not empty, the hint under it; the field.
QLineEdit* addField(QVBoxLayout* form, QWidget* parent, const QString& name, const QString& label, const QString& hint);
// Marks a field as a secret: masked with "•", no completion or prediction.
void makeSecret(QLineEdit* field);
// A filled button whose label gives way to a spinner while busy.
QPushButton* filledButton(const QString& name, const QString& text, QWidget* parent, ProgressSpinner** spinner);
void setButtonBusy(QPushButton* button, ProgressSpinner* spinner, const QString& text, bool busy);
QLabel* paragraph(const QString& text, QWidget* parent, bool muted = false);
// The page gradient of the current theme.
void paintPage(QPainter& painter, QWidget* page, const ThemeProvider* theme);
// The page's bar: its title and a back button named `backName` that runs `onBack`.
TomekinAppBar* pageBar(QWidget* page, ThemeProvider* theme, ShellNavigator* navigator, const TranslateFn& translate,
                       const QString& title, const QString& backText, const QString& backName, std::function<void()> onBack);
// The body: a scroll area holding a centred column at most `maxWidth` wide; its layout.
QVBoxLayout* addCentredColumn(QVBoxLayout* outer, QWidget* page, int maxWidth);

}  // namespace account_form
