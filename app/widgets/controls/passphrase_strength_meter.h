#pragma once

// A passphrase's strength as a bar with a label, a warning and suggestions; nothing for the
// empty passphrase. Keys without a translation are left out, so a warning the core knows and
// this application does not never shows as a raw key.

#include <QWidget>

#include "state/account_sync_provider.h"
#include "utils/translation_lookup.h"

class QLabel;

class PassphraseStrengthMeter final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PassphraseStrengthMeter)

public:
    explicit PassphraseStrengthMeter(TranslateFn translate, QWidget* parent = nullptr);

    void setStrength(const PassphraseStrength& strength);
    const PassphraseStrength& strength() const { return _strength; }

    // What is on screen: the bar's colour and fill (0…1), the lines, and the one label read out.
    QColor barColor() const;
    double fill() const;
    QString strengthLine() const;
    QString shownWarning() const;
    QStringList shownSuggestions() const;
    QString announcedLabel() const;

    // The bar's colour for a score in the current theme.
    static QColor colorForScore(int score);

private:
    class Bar;
    QString shown(const QString& key) const;

    TranslateFn _translate;
    PassphraseStrength _strength;
    Bar* _bar;
    QLabel* _line;
    QLabel* _warning;
    QLabel* _suggestions;
};
