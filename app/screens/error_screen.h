#pragma once

// The page shown in place of a view whose build failed, in the platform's language, with a way
// back to the start.

#include <QWidget>

class ReleaseErrorScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReleaseErrorScreen)

public:
    explicit ReleaseErrorScreen(QWidget* parent = nullptr);

    // The platform's language code, deprecated codes mapped to their current form.
    static QString platformLanguage();
};
