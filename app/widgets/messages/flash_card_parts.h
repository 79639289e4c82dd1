#pragma once

// The pieces every flash card is made of, so that all of them look alike: the card itself, the
// icon badge at its start, the close button and the compact text button.

#include <functional>

#include <QFrame>
#include <QString>

#include "services/translation_service.h"

class QLabel;
class QToolButton;
class QPushButton;
class ThemeProvider;

// Content of a registered message that has work to finish when its card goes away (the card
// calls the hook before it is removed, while the content is still whole).
class FlashContent : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashContent)

public:
    explicit FlashContent(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void aboutToClose() {}
};

// A rounded, bordered card with a tint of its own; opaque with a faint shadow at bgAlpha 1,
// translucent and flat below it.
class FlashCard : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashCard)

public:
    explicit FlashCard(QWidget* parent = nullptr, qreal bgAlpha = 1.0);
    qreal bgAlpha() const { return _bgAlpha; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _bgAlpha;
};

namespace flash_parts {

// The text of a key in the settings' language.
QString text(const ThemeProvider& settings, const QString& key, const TranslationParams& params = {});
QLabel* iconBadge(const QString& icon, QWidget* parent);
QToolButton* closeButton(const ThemeProvider& settings, std::function<void()> onPressed, QWidget* parent);
QPushButton* textButton(const QString& label, std::function<void()> onPressed, QWidget* parent);
// Marks a card as a live region, so screen readers announce it when it appears.
void markLive(QWidget* card);

}  // namespace flash_parts
