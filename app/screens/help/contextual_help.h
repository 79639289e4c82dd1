#pragma once

// Help without leaving the screen: a bottom sheet with a title, a text, optional tips and a link
// to the help centre. Screens open it from a help icon in their header (ContextualHelpIconButton,
// with tips of their own) or from a small icon next to a setting (HelpAffordance, naming a help
// registry entry).

#include <optional>

#include <QColor>
#include <QList>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include "utils/translation_lookup.h"

class QLabel;
class QPushButton;

struct HelpTip {
    QString icon;
    QColor color;
    QString titleKey;
    QString descriptionKey;
};

struct ContextualHelpContent {
    QString title;    // translation key
    QString content;  // translation key
    QList<HelpTip> tips;
    std::optional<QString> topicId;
    bool showSeeMoreLink = true;
};

// The help centre location the sheet's link leads to.
QString helpCentreLocation(const std::optional<QString>& topicId);

class ContextualHelpSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContextualHelpSheet)

public:
    ContextualHelpSheet(ContextualHelpContent content, TranslateFn translate, bool dark, QWidget* parent = nullptr);

    const ContextualHelpContent& content() const { return _content; }
    QPushButton* seeAllButton() const { return _seeAll; }
    QSize sizeHint() const override;

signals:
    void closeRequested();
    void seeAllRequested(const QString& location);

private:
    ContextualHelpContent _content;
    QPushButton* _seeAll = nullptr;
};

// The sheet over the window of `context`; returns at once. Without a lookup the UI language's.
void showContextualHelp(QWidget* context, const QString& content, const QString& title, QList<HelpTip> tips = {},
                        std::optional<QString> topicId = std::nullopt, bool showSeeMoreLink = true,
                        TranslateFn translate = {});
// The sheet of a help registry entry; nothing for an unknown id.
void showHelpForTopic(QWidget* context, const QString& topicId, TranslateFn translate = {});

// A small help icon next to a setting; takes no space for an id the registry does not know.
class HelpAffordance final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpAffordance)

public:
    explicit HelpAffordance(const QString& helpTopicId, TranslateFn translate = {}, QWidget* parent = nullptr);
    QString helpTopicId() const { return _topicId; }

private:
    QString _topicId;
    TranslateFn _translate;
};

// The white help icon of a screen's gradient header, opening the screen's own tips.
class ContextualHelpIconButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContextualHelpIconButton)

public:
    ContextualHelpIconButton(QString title, QString content, QList<HelpTip> tips, TranslateFn translate = {},
                             QWidget* parent = nullptr);

private:
    QString _title;
    QString _content;
    QList<HelpTip> _tips;
    TranslateFn _translate;
};

// The header help of each screen that carries one.
namespace screen_help {

enum class Screen { Library, Dashboard, Settings, NetworkDiscover, Network };

ContextualHelpContent contentFor(Screen screen);
// The screen's header button.
ContextualHelpIconButton* buttonFor(Screen screen, TranslateFn translate = {}, QWidget* parent = nullptr);
// Every screen, for the translation tests.
QList<Screen> allScreens();

}  // namespace screen_help
