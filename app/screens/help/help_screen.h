#pragma once

// The help centre (/help): a welcome header, the help topics as an accordion (one expanded at a
// time), and quick actions (the tour again, contact, report a problem, import, documentation,
// and the animation tests when the developer tools are on). A topic named by the route opens
// expanded and scrolled into view once.

#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "screens/help/help_registry.h"
#include "utils/translation_lookup.h"

class HelpTopicCard;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ShellAppBarSlot;
class ShellNavigator;
class ThemeProvider;

class HelpScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HelpScreen)

public:
    struct Dependencies {
        const ThemeProvider* settings = nullptr;
        TranslateFn translate;
        // None: the shell's navigator around the screen, else the router.
        ShellNavigator* navigator = nullptr;
    };

    HelpScreen(std::optional<QString> topic, Dependencies deps, QWidget* parent = nullptr);

    const QList<HelpTopic>& topics() const { return _topics; }
    std::optional<int> expandedIndex() const { return _expandedIndex; }
    bool didAutoScroll() const { return _didAutoScroll; }
    HelpTopicCard* card(int index) const;
    // Tapping a card: collapses it when expanded, else expands it alone.
    void toggle(int index);
    QScrollArea* scrollArea() const { return _scroll; }
    // "tour", "contact", "report", "import", "docs", "animations".
    QPushButton* quickAction(const QString& name) const;
    ShellAppBarSlot* appBar() const { return _appBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void prepareList();
    void rebuild();
    void buildCards();
    QWidget* buildHeader();
    QWidget* buildQuickActions();
    QPushButton* quickActionCard(const QString& name, const QString& icon, const QString& labelKey,
                                 const QColor& from, const QColor& to);
    void runQuickAction(const QString& name);
    void scrollToCard(int index);
    void scheduleScroll();
    void applyExpansion(bool animate);
    void push(const QString& location);
    QString tr(const QString& key) const;

    std::optional<QString> _topic;
    Dependencies _deps;
    QList<HelpTopic> _topics;
    std::optional<int> _expandedIndex;
    bool _didAutoScroll = false;
    // The card to scroll to once the screen is first shown.
    std::optional<int> _pendingScroll;
    QVBoxLayout* _layout = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _column = nullptr;
    QVBoxLayout* _cardsLayout = nullptr;
    QList<QPointer<HelpTopicCard>> _cards;
    QList<QPushButton*> _quickActions;
    ShellAppBarSlot* _appBar = nullptr;
};
