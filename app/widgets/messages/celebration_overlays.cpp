#include "widgets/messages/celebration_overlays.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <QWidget>

#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "widgets/controls/material_icon.h"

namespace celebrations {

namespace {

struct Look {
    QString icon;
    QColor color;
    QString heading;  // small text above the title; may be empty
    QString title;
    QString subtitle;
    QString big;  // a large figure instead of the icon, when set
};

// A card that pops in, stays a moment and fades out over the window, then deletes itself.
class CelebrationOverlay final : public QWidget {
    Q_DISABLE_COPY_MOVE(CelebrationOverlay)

public:
    CelebrationOverlay(QWidget* window, Look look) : QWidget(window), _look(std::move(look)) {
        setObjectName(QStringLiteral("celebrationOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(2200);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _t = v.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const qreal popIn = std::min(1.0, _t / 0.18);
        const qreal scale = QEasingCurve(QEasingCurve::OutBack).valueForProgress(popIn);
        const qreal opacity = _t < 0.8 ? 1.0 : std::max(0.0, 1.0 - (_t - 0.8) / 0.2);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(opacity);
        p.fillRect(rect(), QColor(0, 0, 0, 70));
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.scale(scale, scale);
        const QRectF card(-150, -120, 300, 240);
        AppDesign::paintShadows(p, card, 24, AppDesign::elevatedShadow());
        QPainterPath path;
        path.addRoundedRect(card, 24, 24);
        p.fillPath(path, QColor(0xFFFFFF));
        p.setPen(QPen(withAlpha(_look.color, 0.6), 3));
        p.drawPath(path);
        const QRectF circle(-40, -100, 80, 80);
        p.setPen(Qt::NoPen);
        p.setBrush(_look.color);
        p.drawEllipse(circle);
        if (_look.big.isEmpty()) {
            material_icon::paint(p, circle, _look.icon, Qt::white, 44);
        } else {
            QFont font = p.font();
            font.setPixelSize(30);
            font.setBold(true);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(circle, Qt::AlignCenter, _look.big);
        }
        QFont font = p.font();
        font.setBold(false);
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(_look.color.darker(140));
        p.drawText(QRectF(-140, -12, 280, 20), Qt::AlignCenter, _look.heading);
        font.setPixelSize(20);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0x1E293B));
        p.drawText(QRectF(-140, 10, 280, 56), Qt::AlignCenter | Qt::TextWordWrap, _look.title);
        font.setPixelSize(13);
        font.setBold(false);
        p.setFont(font);
        p.setPen(QColor(0x475569));
        p.drawText(QRectF(-140, 66, 280, 44), Qt::AlignCenter | Qt::TextWordWrap, _look.subtitle);
    }

private:
    Look _look;
    qreal _t = 0;
};

// The floating text: rises from the middle of the window and fades.
class FloatingText final : public QWidget {
    Q_DISABLE_COPY_MOVE(FloatingText)

public:
    FloatingText(QWidget* window, QString text) : QWidget(window), _text(std::move(text)) {
        setObjectName(QStringLiteral("plusOneOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(window->rect());
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(1200);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _t = v.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        show();
        raise();
        animation->start();
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(1.0 - _t);
        QFont font = p.font();
        font.setPixelSize(48);
        font.setBold(true);
        p.setFont(font);
        const QRectF box = QRectF(rect()).translated(0, -80 * _t);
        p.setPen(QColor(0, 0, 0, 60));
        p.drawText(box.translated(2, 2), Qt::AlignCenter, _text);
        p.setPen(QColor(0x22C55E));
        p.drawText(box, Qt::AlignCenter, _text);
    }

private:
    QString _text;
    qreal _t = 0;
};

void show(QWidget* context, Look look) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    new CelebrationOverlay(window, std::move(look));
}

}  // namespace

BadgeInfo getBadgeInfo(int index) {
    switch (index) {
        case 0:
            return {QStringLiteral("assets/images/badges/curieux.svg"), QStringLiteral("level_curieux"),
                    QStringLiteral("badge_desc_curieux"), material_palette::kGreen};
        case 1:
            return {QStringLiteral("assets/images/badges/initie.svg"), QStringLiteral("level_initie"),
                    QStringLiteral("badge_desc_initie"), material_palette::kBlue};
        case 2:
            return {QStringLiteral("assets/images/badges/bibliophile.svg"), QStringLiteral("level_bibliophile"),
                    QStringLiteral("badge_desc_bibliophile"), material_palette::kOrange};
        default:
            return {QStringLiteral("assets/images/badges/erudit.svg"), QStringLiteral("level_erudit"),
                    QStringLiteral("badge_desc_erudit"), material_palette::kAmber};
    }
}

QStringList trackTierNames(const TranslateFn& translate) {
    QStringList names;
    for (const char* key : {"level_novice", "level_apprenti", "level_bronze", "level_silver", "level_gold", "level_platine"}) {
        names.append(translate ? translate(QLatin1String(key)) : QLatin1String(key));
    }
    return names;
}

QString trackLevelLabel(int level, const QStringList& names) {
    if (names.isEmpty()) return QString::number(level);
    if (level < 1) return names.first();
    if (level <= names.size()) return names.at(level - 1);
    return names.last() + QLatin1Char(' ') + QString::number(level - names.size());
}

void showAchievementPop(QWidget* context, const QString& name, const TranslateFn& translate, const QString& icon,
                        const QColor& color) {
    show(context, {icon, color, translate ? translate(QStringLiteral("achievement_unlocked")) : QString(), name, {}, {}});
}

void showGoalReached(QWidget* context, int books, const QString& subtitle) {
    show(context, {QStringLiteral("flag"), material_palette::kGreen, {}, subtitle, {}, QString::number(books)});
}

void showBadgeUnlock(QWidget* context, const QString& imagePath, const QColor& color, const QString& title,
                     const QString& subtitle) {
    // The badge artwork is drawn as the medal icon in the badge's colour.
    Q_UNUSED(imagePath);
    show(context, {QStringLiteral("military_tech"), color, {}, title, subtitle, {}});
}

void showLevelUp(QWidget* context, const QString& levelLabel, int level, const QColor& color, const QString& icon,
                 const QString& trackName) {
    Q_UNUSED(level);
    show(context, {icon, color, trackName, levelLabel, {}, {}});
}

void showBookComplete(QWidget* context, const QString& title, int experience, const std::optional<QString>& subtitle) {
    show(context, {QStringLiteral("auto_stories"), material_palette::kTeal, QStringLiteral("+%1 XP").arg(experience), title,
                   subtitle.value_or(QString()), {}});
}

void showPlusOne(QWidget* context, const QString& text) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return;
    new FloatingText(window, text);
}

}  // namespace celebrations
