#pragma once

// One topic of the help centre: a header with the topic's icon, title and an arrow, and, while
// expanded, the topic's text with its call to action. A click, Enter or Space toggles it.

#include <QWidget>

#include "screens/help/help_registry.h"
#include "utils/translation_lookup.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

class HelpTopicCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpTopicCard)

public:
    HelpTopicCard(HelpTopic topic, const TranslateFn& translate, bool dark, QWidget* parent = nullptr);

    const HelpTopic& topic() const { return _topic; }
    bool isExpanded() const { return _expanded; }
    // Animates unless `animate` is false.
    void setExpanded(bool expanded, bool animate = true);
    QWidget* body() const { return _body; }
    QPushButton* ctaButton() const { return _cta; }

signals:
    void toggled();
    void ctaActivated(const QString& route);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void paintArrow();

    HelpTopic _topic;
    bool _dark;
    bool _expanded = false;
    qreal _arrowTurn = 0;  // 0 pointing down, 1 pointing up
    QLabel* _arrow = nullptr;
    QWidget* _body = nullptr;
    QPushButton* _cta = nullptr;
    QGraphicsOpacityEffect* _fade = nullptr;
    QVariantAnimation* _arrowAnimation = nullptr;
    QVariantAnimation* _fadeAnimation = nullptr;
    // The border and shadow move between their collapsed (0) and expanded (1) looks.
    qreal _decoration = 0;
    QVariantAnimation* _decorationAnimation = nullptr;
};
