#pragma once

// A web page under its title. The desktop build has no embedded web engine, so the page shows
// the title and the address and opens the page in the browser instead.

#include <QWidget>

#include "utils/translation_lookup.h"

class QPushButton;
class ShellNavigator;
class ThemeProvider;

class WebViewScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WebViewScreen)

public:
    struct Dependencies {
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
        ShellNavigator* navigator = nullptr;
    };

    WebViewScreen(QString url, QString title, Dependencies deps, QWidget* parent = nullptr);

    QString url() const { return _url; }
    QString title() const { return _title; }
    // Stays true: no page ever loads inside the application.
    bool isLoading() const { return _isLoading; }
    QPushButton* openInBrowserButton() const { return _open; }
    QPushButton* backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _url;
    QString _title;
    Dependencies _deps;
    bool _isLoading = true;
    QPushButton* _open = nullptr;
    QPushButton* _back = nullptr;
};
