#pragma once

// The one table of help entries: the topics of the help centre, in display order, and the
// entries that only the settings' help icons open. Some topics hide while their module is off.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QList>
#include <QString>

class ThemeProvider;

// Two colours, top left to bottom right; the first fills the icon box and tints the card.
struct HelpGradient {
    QColor first;
    QColor second;
};

struct HelpTopic {
    QString id;
    QString icon;  // a material icon name
    QString titleKey;
    QString descriptionKey;
    HelpGradient gradient;
    std::optional<QString> ctaLabelKey;
    std::optional<QString> ctaRoute;
    bool listedInHelpCenter = true;
};

class HelpRegistry final {
public:
    HelpRegistry() = delete;

    // The listed topics whose gate passes for `settings`, in registry order. Without settings
    // every gated topic is left out.
    static QList<HelpTopic> getAllForUser(const ThemeProvider* settings);
    // Any entry, listed or not, whatever its gate.
    static std::optional<HelpTopic> findById(const QString& id);
    // Every entry in registry order (the translation tests walk it).
    static QList<HelpTopic> allEntries();

private:
    struct GatedTopic {
        HelpTopic topic;
        std::function<bool(const ThemeProvider&)> isEnabled;  // unset: always enabled
    };
    static const std::vector<GatedTopic>& registry();
};
