#pragma once

// The two banners at the top of the Discover tab: the directory's one-time explanation, and the
// offer to publish this library in the directory (with a preview of what others would see).

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class HubDirectoryProvider;
class QPushButton;
class ShellNavigator;
class ThemeProvider;

class DirectoryOnboardingBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryOnboardingBanner)

public:
    DirectoryOnboardingBanner(HubDirectoryProvider& hub, const TranslateFn& translate, QWidget* parent = nullptr);
    QPushButton* dismissButton() const { return _dismiss; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* _dismiss = nullptr;
};

class PublishToDirectoryBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PublishToDirectoryBanner)

public:
    PublishToDirectoryBanner(HubDirectoryProvider& hub, ThemeProvider& settings, ShellNavigator* navigator, TranslateFn translate,
                             QWidget* parent = nullptr);
    bool publishing() const { return _publishing; }
    QPushButton* publishButton() const { return _publish; }
    QPushButton* previewButton() const { return _preview; }
    // What the publish button runs; a second press while one runs does nothing.
    QCoro::Task<> publish();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setPublishing(bool publishing);

    HubDirectoryProvider& _hub;
    ThemeProvider& _settings;
    ShellNavigator* _navigator = nullptr;
    TranslateFn _translate;
    QPushButton* _publish = nullptr;
    QPushButton* _preview = nullptr;
    bool _publishing = false;
};
