#pragma once

// The small views that show suggestions wherever they appear: a suggestion as a list row
// (SuggestionTile with its cover, reason chips and source badge), the cover cards of the
// discovery strip, the dashboard's section of blended suggestions and the app-bar button that
// opens the recommendations page. None keeps suggestion data of its own: the section and the
// app-bar button read the recommendations through a SuggestionFeed.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "models/book.h"
#include "models/recommendation.h"
#include "utils/translation_lookup.h"

class QFont;
class QLabel;
class QPainter;
class QRectF;
class QToolButton;
class QVBoxLayout;
class ShellNavigator;

namespace suggestion_views {

enum class ReasonText {
    full,     // the label of the reason
    spoken,   // what a screen reader says
    chip,     // the text on a chip
    compactChip,
};

// The texts of a suggestion's reasons, in one place so that they can be shared later. Known codes
// translate "reason_" + code with the reason's params (or {value} = its detail); any other code
// shows its detail unchanged.
QString reasonLabel(const TranslateFn& translate, const RecommendationReason& reason, ReasonText which = ReasonText::full);
bool isKnownReason(const RecommendationReason& reason);
QString reasonIcon(const RecommendationReason& reason);
// "suggestion_badge_external" for an external suggestion, else none.
std::optional<QString> sourceBadgeLabel(const TranslateFn& translate, const QString& source);

// Below this shortest window side (logical pixels) the strip's cards shrink.
constexpr int kCompactBelow = 360;
bool isCompact(const QSize& windowSize);
// The window `context` stands in (the primary screen without one).
QSize windowSizeOf(const QWidget* context);
// The user's text scale: the application font against the theme's base font.
qreal textScale();

// Opens a book's page on top of the current one, the book as the route's extra value.
void openBookDetails(ShellNavigator* navigator, const Book& book);
void openRecommendations(ShellNavigator* navigator);

// `text` broken into at most `maxLines` lines of `width`, the last one cut with an ellipsis.
QStringList wrapLines(const QString& text, const QFont& font, qreal width, int maxLines);
// Draws those lines centred across `box`, from its top or centred in it.
void drawWrapped(QPainter& painter, const QRectF& box, const QString& text, int maxLines,
                 Qt::Alignment vertical = Qt::AlignVCenter);

// A tooltip that shows `text` as written, never as markup.
QString plainTooltip(const QString& text);

}  // namespace suggestion_views

// What the section and the app-bar button read of the recommendation provider. Every function
// may be left unset (nothing to show, nothing to do).
struct SuggestionFeed {
    // True once the first personal answer has arrived (even with nothing in it).
    std::function<bool()> personalArrived;
    // At least two visible personal suggestions.
    std::function<bool()> hasVisibleSuggestions;
    std::function<QList<Recommendation>(int limit)> blendedDigest;
    std::function<bool()> digestIsTruncated;
    // Calls `onChange` (in `receiver`'s lifetime) whenever the provider notifies.
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> onChange)> subscribe;
    // Starts the personal load and, after it, the external one with the user's languages.
    std::function<void()> load;
    std::function<void(QWidget* context, const Recommendation& suggestion)> openExternal;
    std::function<void(QWidget* context, const QString& bookId)> dismissPersonal;
    std::function<void(QWidget* context, const QString& externalKey)> dismissExternal;
};

// A 44 x 66 cover with rounded corners, a light shadow and an outline; a placeholder with a book
// icon when the book has no cover.
class SuggestionCover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionCover)

public:
    static constexpr int kWidth = 44;
    static constexpr int kHeight = 66;

    explicit SuggestionCover(const Book& book, QWidget* parent = nullptr);
    bool hasCover() const { return _hasCover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _hasCover = false;
};

// The pill that marks an external suggestion: a compass icon and the label.
class SuggestionSourceBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionSourceBadge)

public:
    explicit SuggestionSourceBadge(const QString& label, QWidget* parent = nullptr);
    const QString& label() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _label;
};

// The icon and the text of one reason, as a pill tinted with the primary colour.
class ReasonChip final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReasonChip)

public:
    ReasonChip(const RecommendationReason& reason, bool compact, const TranslateFn& translate, QWidget* parent = nullptr);

    // The height a chip takes: max(13, ceil(scaled 11 x 1.3)) + 10.
    static int height(qreal textScale);
    static int height() { return height(suggestion_views::textScale()); }

    const QString& text() const { return _text; }
    const QString& icon() const { return _icon; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont chipFont() const;

    QString _text;
    QString _icon;
};

// A wrapping row: the source badge when given, then a chip for each of the first two reasons.
class SuggestionReasonChips final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionReasonChips)

public:
    SuggestionReasonChips(const QList<RecommendationReason>& reasons, const std::optional<QString>& sourceLabel,
                          const TranslateFn& translate, QWidget* parent = nullptr);
    // The badge and chips, in order.
    QList<QWidget*> items() const { return _items; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int place(int width, bool apply) const;

    QList<QWidget*> _items;
};

// The divider between two tiles, indented to line up with the tile's text.
class SuggestionSeparator final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionSeparator)

public:
    explicit SuggestionSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One suggestion as a list row; one button for assistive technology.
class SuggestionTile final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionTile)

public:
    // Without `onTap` a click opens the book's page through `navigator`; the dismiss button is
    // there only with `onDismiss`.
    SuggestionTile(Recommendation recommendation, const TranslateFn& translate, ShellNavigator* navigator,
                   std::function<void()> onTap = {}, std::function<void()> onDismiss = {},
                   std::optional<QString> dismissTooltip = std::nullopt, QWidget* parent = nullptr);

    // Title, author, source badge label and the spoken labels of the first two reasons.
    static QString semanticsLabel(const TranslateFn& translate, const Recommendation& recommendation);

    const Recommendation& recommendation() const { return _recommendation; }
    QToolButton* dismissButton() const { return _dismiss; }
    SuggestionReasonChips* chips() const { return _chips; }
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Recommendation _recommendation;
    QToolButton* _dismiss = nullptr;
    SuggestionReasonChips* _chips = nullptr;
};

// The cover of a strip card: the display cover, or the title on a neutral ground; a compass badge
// in the top right corner for an external suggestion.
class MarkedCover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkedCover)

public:
    MarkedCover(const Recommendation& recommendation, const TranslateFn& translate, QSize size, QWidget* parent = nullptr);
    bool hasBadge() const { return _badge; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _title;
    bool _hasCover = false;
    bool _badge = false;
};

// A cover card of the discovery strip above the book list.
class CompactSuggestionCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompactSuggestionCard)

public:
    CompactSuggestionCard(Recommendation recommendation, const TranslateFn& translate, ShellNavigator* navigator,
                          std::function<void()> onTap = {}, QWidget* parent = nullptr);

    static bool isCompact(const QWidget* context);
    static int stripHeight(const QWidget* context);
    static int cardWidth(const QWidget* context);
    static int stripHeightFor(const QSize& windowSize);
    static int cardWidthFor(const QSize& windowSize);

    MarkedCover* cover() const { return _cover; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MarkedCover* _cover = nullptr;
};

// The last card of the strip: an arrow over the label; opens the recommendations page.
class SeeAllSuggestionsCard final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeeAllSuggestionsCard)

public:
    SeeAllSuggestionsCard(const QString& label, ShellNavigator* navigator, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A pill link with an arrow, shrinking a little while pressed.
class SeeAllLink final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SeeAllLink)

public:
    SeeAllLink(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The dashboard's section of blended suggestions: shown with two visible personal suggestions
// or more, a digest of five and a link to all of them when the digest leaves some out.
class PersonalSuggestionsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PersonalSuggestionsSection)

public:
    PersonalSuggestionsSection(SuggestionFeed feed, TranslateFn translate, ShellNavigator* navigator,
                               QWidget* parent = nullptr);

    bool showsSuggestions() const { return _shown; }
    QList<SuggestionTile*> tiles() const;
    SeeAllLink* seeAllLink() const { return _seeAll; }
    // Rebuilds from the feed (the feed's notifications call it).
    void rebuild();

private:
    SuggestionFeed _feed;
    TranslateFn _translate;
    ShellNavigator* _navigator;
    QVBoxLayout* _layout = nullptr;
    QWidget* _body = nullptr;
    QPointer<SeeAllLink> _seeAll;
    bool _shown = false;
};

// The library screen's app-bar button to the recommendations page, there once the first personal
// answer has arrived.
class SuggestionsAppBarAction final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuggestionsAppBarAction)

public:
    // `buttonStyle` is a style sheet for the button.
    SuggestionsAppBarAction(SuggestionFeed feed, const TranslateFn& translate, ShellNavigator* navigator, QColor color,
                            QString buttonStyle = {}, QWidget* parent = nullptr);

    QToolButton* button() const { return _button; }
    bool showsButton() const { return _shown; }
    QSize sizeHint() const override;

private:
    void refreshShown();

    SuggestionFeed _feed;
    QToolButton* _button = nullptr;
    bool _shown = false;
};
