#pragma once

// The developer page (/animations-test) that plays each celebration of the reading game on
// demand, and a short sequence of three.

#include <QList>
#include <QWidget>

#include "utils/translation_lookup.h"

class QPushButton;
class QTimer;
class ThemeProvider;

class AnimationsTestScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnimationsTestScreen)

public:
    struct Dependencies {
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
    };

    explicit AnimationsTestScreen(Dependencies deps, QWidget* parent = nullptr);

    // The six cards in order.
    QList<QPushButton*> cards() const { return _cards; }
    QPushButton* sequenceButton() const { return _sequence; }
    void playSequence();

private:
    QString tr(const QString& key) const;
    QPushButton* card(const QString& title, const QString& description, const QColor& color);

    Dependencies _deps;
    QList<QPushButton*> _cards;
    QPushButton* _sequence = nullptr;
};
