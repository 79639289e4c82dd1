#pragma once

// A ranked curated list shown as a suggestion: a small fan of covers of books the user owns from
// the list, its title, why it is suggested and the editorial mark. Three layouts: `strip` beside
// the compact cards of the discovery strip, `fan` in the collection list's teaser, `row` in the
// recommendations list. The card only calls the two callbacks it is given.

#include <array>
#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "models/curated_affinity.h"
#include "utils/translation_lookup.h"

class QTimer;
class QToolButton;

enum class CuratedCardLayout { strip, fan, row };

// One layer of the fan: angle in degrees, x and y offsets (before the scale).
struct FanPose {
    qreal angle = 0;
    qreal dx = 0;
    qreal dy = 0;
};

// Where each layer of the fan goes, back to front.
struct FanLayerPlacement {
    std::optional<QString> coverUrl;
    FanPose pose;
    QRectF rect;  // before the turn, already moved by the scaled offsets
    bool isFront = false;
};

// Up to three covers fanned out, the first at the back; a placeholder card without any cover.
class CoverFan final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverFan)

public:
    CoverFan(QStringList covers, qreal scale, bool showBadge, const TranslateFn& translate, QWidget* parent = nullptr);

    static QList<FanLayerPlacement> layersFor(const QStringList& covers, qreal scale, const QSizeF& space);
    QList<FanLayerPlacement> layers() const { return layersFor(_covers, _scale, size()); }
    // The editorial badge in the front card's corner; empty without a badge.
    QRectF badgeRect() const;
    bool showsBadge() const { return _showBadge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList _covers;
    qreal _scale;
    bool _showBadge;
    QString _badge;
};

class CuratedListSuggestionCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CuratedListSuggestionCard)

public:
    // `language`: the interface language the list's title is picked in.
    CuratedListSuggestionCard(CuratedAffinity affinity, std::function<void()> onTap, std::function<void()> onDismiss,
                              std::optional<QString> dismissTooltip, CuratedCardLayout layout, TranslateFn translate,
                              QString language, QWidget* parent = nullptr);

    static QString reasonLabel(const TranslateFn& translate, const CuratedAffinity& affinity);
    static QString semanticsLabel(const TranslateFn& translate, const CuratedAffinity& affinity, const QString& title);

    // Sizes follow the strip's compact cards (CompactSuggestionCard), so they depend on the window.
    static qreal fanCardWidth(const QWidget* context);
    static qreal fanArtHeight(const QWidget* context);
    static qreal cardWidth(const QWidget* context);
    static qreal stripArtWidth(const QWidget* context);

    CuratedCardLayout cardLayout() const { return _layout; }
    CoverFan* fan() const { return _fan; }
    QToolButton* dismissButton() const { return _dismiss; }
    // Milliseconds a press is held before it dismisses (strip and fan only).
    static constexpr int kLongPressMs = 500;
    bool hasLongPress() const { return _layout != CuratedCardLayout::row; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildFan(const QString& title, const QString& reason);
    void _buildStrip(const QString& title, const QString& reason);
    void _buildRow(const QString& title, const QString& reason);
    void _dismissNow();

    CuratedAffinity _affinity;
    std::function<void()> _onTap;
    std::function<void()> _onDismiss;
    std::optional<QString> _dismissTooltip;
    CuratedCardLayout _layout;
    TranslateFn _translate;
    CoverFan* _fan = nullptr;
    QToolButton* _dismiss = nullptr;
    QTimer* _hold = nullptr;
    bool _heldOut = false;
};
