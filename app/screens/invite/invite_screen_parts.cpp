/*
 * Builds the widgets the invite screen is made of: the loading view, the unavailable view with its
 * retry button, and the content with the QR card, the hints and the note on reach. The functions
 * hold no state; they take texts through the translator and colours from the theme in force at the
 * moment of the call, so a view keeps those until it is built again. Widgets are created under the
 * parent passed in, which owns them. inviteContent assembles the smaller pieces, and qrCard draws
 * its code through qrImage.
 */
#include "screens/invite/invite_screen_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "platform/qr_encode.h"
#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/app_snack_bar.h"

namespace invite_screen_parts {

namespace {

// Side of the code in logical pixels, and below it the blank margin that belongs to that side;
// qrImage scales the margin in proportion.
constexpr int kQrSide = 200;
constexpr int kQrMargin = 10;

QLabel* wrapped(const QString& text, QWidget* parent, const QString& name) {
    QLabel* label = text_labels::wrapped(text, parent);
    label->setObjectName(name);
    return label;
}

QWidget* sectionTitle(const QString& icon, const QString& title, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* glyph = new QLabel(row);
    // The pixmap is drawn for the screen's pixel ratio, so the glyph stays sharp on a dense
    // display.
    glyph->setPixmap(material_icon::pixmap(icon, colors.primary, 22, row->devicePixelRatioF()));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    QLabel* text = wrapped(title, row, QStringLiteral("inviteSectionTitle"));
    QFont font = text->font();
    font.setPixelSize(17);
    font.setBold(true);
    text->setFont(font);
    // The stretch gives the title the rest of the row, which is the width it wraps in; the glyph
    // stays at the top beside the first line.
    layout->addWidget(text, 1);
    return row;
}

QLabel* hint(const QString& text, QWidget* parent, const QString& name) {
    QLabel* label = wrapped(text, parent, name);
    label->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant));
    return label;
}

// The text as at most two lines of `width`, the second cut with an ellipsis when more follows.
QString twoLines(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int lastStart = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        // The text has run out. A name that fits on one line leaves here with a single entry and
        // is not cut.
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            lastStart = line.textStart();
            // The second entry takes the whole remainder, not just what fits, so that the cut
            // below can tell whether more follows. For "The Long Library Of Many Books" broken
            // after "Library", the second line starts at 17 and the entry is "Of Many Books".
            lines << text.mid(lastStart);
            break;
        }
        // Trimming drops the space at which the line was broken, which would otherwise shift
        // centred text.
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // elidedText returns the text unchanged when it fits the width, so the ellipsis appears only
    // on a real overflow.
    if (lines.size() == 2) lines[1] = QFontMetrics(font).elidedText(lines[1].trimmed(), Qt::ElideRight, width);
    return lines.join(QLatin1Char('\n'));
}

QWidget* reachNote(bool everywhere, const TranslateFn& t, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* note = new QFrame(parent);
    note->setObjectName(QStringLiteral("inviteReachNote"));
    note->setProperty("everywhere", everywhere);
    // The selector names the frame, so the tinted background and the rounded corners do not repeat
    // on the labels inside it.
    note->setStyleSheet(QStringLiteral("#inviteReachNote { background: %1; border-radius: 12px; }")
                            .arg(cssColor(withAlpha(colors.primary, 0.10))));
    auto* layout = new QHBoxLayout(note);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(10);
    auto* glyph = new QLabel(note);
    glyph->setPixmap(material_icon::pixmap(everywhere ? QStringLiteral("cell_tower") : QStringLiteral("wifi"), colors.primary, 20,
                                           note->devicePixelRatioF()));
    layout->addWidget(glyph, 0, Qt::AlignTop);
    layout->addWidget(wrapped(t(everywhere ? QStringLiteral("invite_works_everywhere") : QStringLiteral("invite_lan_only")), note,
                              QStringLiteral("inviteReachText")),
                      1);
    return note;
}

}  // namespace

QImage qrImage(const QString& link, int pixels) {
    // Multiplying before dividing keeps the integer arithmetic useful: 400 pixels give 10 * 400 /
    // 200 = 20, and 300 give 15, while 10 / 200 on its own would be 0.
    return qr_encode::render(link, pixels, qr_encode::ErrorCorrection::Low, kQrMargin * pixels / kQrSide);
}

QWidget* loadingState(const TranslateFn& t, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("inviteLoading"));
    auto* layout = new QVBoxLayout(view);
    // Equal stretches above and below hold the spinner in the middle of the height.
    layout->addStretch(1);
    auto* spinner = new ProgressSpinner(ThemeData::current().colors.primary, 40, 4, view);
    spinner->setObjectName(QStringLiteral("inviteSpinner"));
    // The spinner has no text of its own, so a screen reader gets this name instead.
    spinner->setAccessibleName(t(QStringLiteral("generating_invite_link")));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QWidget* unavailableState(const TranslateFn& t, std::function<void()> retry, QWidget* parent) {
    const auto& colors = ThemeData::current().colors;
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("inviteUnavailable"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* icon = new QLabel(view);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("wifi_off"), colors.error, 64, view->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = wrapped(t(QStringLiteral("invite_unavailable_title")), view, QStringLiteral("inviteUnavailableTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont font = title->font();
    font.setPixelSize(18);
    font.setBold(true);
    // The changed font has to be set back, because font() returns a copy.
    title->setFont(font);
    layout->addWidget(title);
    QLabel* suggestion = hint(t(QStringLiteral("qr_wifi_suggestion")), view, QStringLiteral("inviteUnavailableHint"));
    suggestion->setAlignment(Qt::AlignCenter);
    layout->addWidget(suggestion);
    auto* button = new QPushButton(material_icon::icon(QStringLiteral("refresh"), colors.onPrimary, 20), t(QStringLiteral("retry")),
                                   view);
    button->setObjectName(QStringLiteral("retryInviteBtn"));
    button->setMinimumHeight(40);
    button->setMinimumWidth(160);
    // The lambda owns the callback, and with the view as context the connection ends when the view
    // does. An empty callback leaves the button without effect.
    QObject::connect(button, &QPushButton::clicked, view, [retry = std::move(retry)] {
        if (retry) retry();
    });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return view;
}

QWidget* qrCard(const QString& link, const QString& libraryName, const TranslateFn& t, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("inviteQrCard"));
    card->setMaximumWidth(320);
    // White in every theme, so that a camera reads the code, and the name is dark on it.
    card->setStyleSheet(QStringLiteral("#inviteQrCard { background: %2; border-radius: 16px; border: 1px solid %1; }"
                                       "#inviteQrCard QLabel { color: %3; background: transparent; }")
                            .arg(cssColor(ThemeData::current().colors.outlineVariant), fixed_colors::kPaper.name(),
                                 fixed_colors::kInkOnPaper.name()));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(8);
    auto* code = new QLabel(card);
    code->setObjectName(QStringLiteral("myQrCode"));
    code->setFixedSize(kQrSide, kQrSide);
    code->setAccessibleName(t(QStringLiteral("invite_qr_semantics")));
    const qreal ratio = card->devicePixelRatioF();
    // The code is drawn at device resolution and then marked with the ratio: at 1.5 it has 300
    // pixels and still measures 200 logical ones. Drawing 200 and enlarging them would blur the
    // edges of the modules.
    QPixmap pixmap = QPixmap::fromImage(qrImage(link, qRound(kQrSide * ratio)));
    pixmap.setDevicePixelRatio(ratio);
    code->setPixmap(pixmap);
    // A fractional ratio can round to a size slightly off the label's, and scaling fits the
    // picture to the fixed square.
    code->setScaledContents(true);
    layout->addWidget(code, 0, Qt::AlignHCenter);
    auto* name = new QLabel(card);
    name->setObjectName(QStringLiteral("inviteQrName"));
    // The library name is free text; without this the label could take markup in it for
    // formatting.
    name->setTextFormat(Qt::PlainText);
    name->setAlignment(Qt::AlignCenter);
    QFont font = name->font();
    font.setPixelSize(16);
    font.setBold(true);
    name->setFont(font);
    // Measured with the same bold 16 pixel font the label uses, or the breaks would fall
    // elsewhere. The width of 260 stays below the 280 left of the card's 320 after two side
    // margins of 20.
    name->setText(twoLines(libraryName, font, 260));
    // Assistive tools get the full name, even where the visible one is cut.
    name->setAccessibleName(libraryName);
    layout->addWidget(name);
    return card;
}

QWidget* inviteContent(const invite_payload::InviteLinkData& data, bool reachableRemotely, const QString& libraryName,
                       const TranslateFn& t, QWidget* parent) {
    auto* view = new QWidget(parent);
    view->setObjectName(QStringLiteral("inviteContent"));
    auto* centre = new QHBoxLayout(view);
    centre->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(view);
    // Keeps the lines readable in a wide window: of 1000 pixels, 960 remain after the margins, and
    // the column takes 560 with 200 free on either side.
    column->setMaximumWidth(560);
    centre->addWidget(column);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(sectionTitle(QStringLiteral("qr_code_2"), t(QStringLiteral("invite_in_person_title")), column));
    layout->addWidget(hint(t(QStringLiteral("invite_in_person_hint")), column, QStringLiteral("inviteInPersonHint")));
    layout->addSpacing(6);
    layout->addWidget(qrCard(data.link, libraryName, t, column), 0, Qt::AlignHCenter);
    layout->addSpacing(14);
    layout->addWidget(sectionTitle(QStringLiteral("send"), t(QStringLiteral("invite_remote_title")), column));
    layout->addWidget(hint(t(QStringLiteral("invite_remote_hint")), column, QStringLiteral("inviteRemoteHint")));
    // Placed under the part on sending, since reach matters to someone who receives the link
    // elsewhere.
    layout->addWidget(reachNote(reachableRemotely, t, column));
    // Takes up spare height at the bottom, so the sections stay together at the top of a tall
    // window.
    layout->addStretch(1);
    return view;
}

}  // namespace invite_screen_parts
