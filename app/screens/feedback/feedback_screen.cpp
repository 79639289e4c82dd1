/*
 * Shows the feedback form and sends it to the hub, copies it as Markdown or passes it to the mail
 * program. The constructor builds the widgets once; the small refresh methods then bring them in
 * line with the chosen type, the app version and the sending state. Submit, copy and share each
 * start with validate() and then read the fields through form(), which feedback_report turns into
 * text or JSON. Sending is a coroutine, so the screen can be destroyed while the reply is awaited.
 */
#include "screens/feedback/feedback_screen.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QDebug>
#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "state/theme_provider.h"
#include "screens/help/help_links.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "services/api_service.h"
#include "services/device_service.h"
#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/app_version.h"
#include "utils/errors.h"
#include "widgets/controls/centred_column.h"
#include "widgets/controls/open_or_copy.h"
#include "widgets/controls/text_labels.h"
#include "widgets/messages/readable_error.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"

namespace {

// The label starts hidden and without text; validate() fills it and decides whether it shows.
// Plain text format keeps Qt from reading markup in a message.
QLabel* errorLabel(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style_sheets::ink(ThemeData::current().colors.error.name()));
    label->hide();
    return label;
}

// Fixes the height at the given number of text lines plus 24 pixels. With a line spacing of 20,
// four lines give 20 * 4 + 24 = 104. The font is measured once, so a later font change does not
// resize the field.
void fitLines(QPlainTextEdit* edit, int lines) {
    const QFontMetrics metrics(edit->font());
    edit->setFixedHeight(metrics.lineSpacing() * lines + 24);
}

}  // namespace

// The order matters here: the refresh methods use the labels, fields and buttons without null
// checks, so they run after the whole form is built.
FeedbackScreen::FeedbackScreen(Dependencies deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("feedbackScreen"));
    const ThemeData theme = ThemeData::current();
    const bool dark = theme.colors.dark;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("feedbackScroll"));
    // The fields take the keyboard; the form scrolls to them.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the content widget leave their background unfilled, so that the gradient
    // drawn in paintEvent shows through behind the form.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = tr(QStringLiteral("feedback_title"));
        // The page is built before the router pushes it, so the bar cannot tell by itself
        // that there is a page to go back to.
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), tr(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("feedbackBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });

    // Created without a parent; setWidget near the end hands it to the scroll area, which owns it
    // from then on.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    QWidget* column = centredColumn(content, QMargins(16, 16, 16, 24), 720);
    auto* form = new QVBoxLayout(column);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(10);

    // 1. The notice band.
    auto* notice = new QWidget(column);
    notice->setObjectName(QStringLiteral("feedbackNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    // The tints carry an alpha value, so the colours are written as #AARRGGBB; the plain name()
    // would drop the alpha and give a solid orange band. Dark themes get a stronger fill, 0.2
    // against 0.08.
    const QColor orange(0xEA580C);
    notice->setStyleSheet(QStringLiteral("#feedbackNotice { background: %1; border: 1px solid %2; border-radius: 12px; }")
                              .arg(withAlpha(orange, dark ? 0.2 : 0.08).name(QColor::HexArgb),
                                   withAlpha(orange, 0.4).name(QColor::HexArgb)));
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 10, 12, 10);
    auto* noticeIcon = new QLabel(notice);
    noticeIcon->setPixmap(material_icon::pixmap(QStringLiteral("science"), dark ? orange.lighter(140) : orange, 22,
                                                devicePixelRatioF()));
    noticeRow->addWidget(noticeIcon, 0, Qt::AlignTop);
    QLabel* noticeText = text_labels::wrapped(tr(QStringLiteral("feedback_beta_notice")), notice);
    noticeText->setStyleSheet(style_sheets::inkOnClear((dark ? QColor(0xFDBA74) : QColor(0x9A3412)).name()));
    noticeRow->addWidget(noticeText, 1);
    form->addWidget(notice);
    form->addSpacing(6);

    // 2. The type.
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    // One template serves both halves of the switch: %3 and %4 name the two corners to round. The
    // bug half passes "top-left" and "bottom-left", which makes "border-top-left-radius: 20px",
    // and the feature half passes the right corners, so together they look like one pill.
    const QString segmentStyle =
        QStringLiteral("QPushButton { border: 1px solid %1; padding: 10px 16px; background: transparent; color: %2;"
                       " border-%3-radius: 20px; border-%4-radius: 20px; }"
                       "QPushButton:checked { background: %5; color: %6; font-weight: 600; }"
                       "QPushButton:focus { border: 2px solid %7; }");
    const QString outline = theme.colors.outline.name();
    const QString ink = theme.colors.onSurface.name();
    // The container colours are optional in the theme. Without them the checked half falls back to
    // a 20 percent tint of the primary colour, with the normal text colour on it.
    const QString selected = (theme.colors.secondaryContainer ? *theme.colors.secondaryContainer
                                                               : withAlpha(theme.colors.primary, 0.2))
                                 .name(QColor::HexArgb);
    const QString onSelected =
        (theme.colors.onSecondaryContainer ? *theme.colors.onSecondaryContainer : theme.colors.onSurface).name();
    const QString focus = theme.colors.primary.name();
    _bugSegment = new QPushButton(material_icon::icon(QStringLiteral("bug_report"), theme.colors.onSurface, 18),
                                  tr(QStringLiteral("feedback_type_bug")), column);
    _bugSegment->setObjectName(QStringLiteral("feedbackTypeBug"));
    _bugSegment->setStyleSheet(segmentStyle.arg(outline, ink, QStringLiteral("top-left"), QStringLiteral("bottom-left"),
                                                selected, onSelected, focus));
    _featureSegment = new QPushButton(material_icon::icon(QStringLiteral("lightbulb"), theme.colors.onSurface, 18),
                                      tr(QStringLiteral("feedback_type_feature")), column);
    _featureSegment->setObjectName(QStringLiteral("feedbackTypeFeature"));
    _featureSegment->setStyleSheet(segmentStyle.arg(outline, ink, QStringLiteral("top-right"),
                                                    QStringLiteral("bottom-right"), selected, onSelected, focus));
    for (QPushButton* segment : {_bugSegment, _featureSegment}) {
        segment->setCheckable(true);
        segment->setCursor(Qt::PointingHandCursor);
        group->addButton(segment);
        segments->addWidget(segment, 1);
    }
    // Checked before the toggled handlers are connected. Otherwise setBug would run now and reach
    // _detailsLabel and _details, which are created further down.
    _bugSegment->setChecked(true);
    // A switch makes both buttons emit toggled, one with false and one with true. Acting on true
    // alone lets a click set the type once.
    connect(_bugSegment, &QPushButton::toggled, this, [this](bool on) {
        if (on) setBug(true);
    });
    connect(_featureSegment, &QPushButton::toggled, this, [this](bool on) {
        if (on) setBug(false);
    });
    form->addLayout(segments);
    form->addSpacing(6);

    // 3. to 5. The fields.
    form->addWidget(text_labels::wrapped(tr(QStringLiteral("feedback_title_label")), column, {.weight = QFont::DemiBold}));
    _title = new QLineEdit(column);
    _title->setObjectName(QStringLiteral("feedbackTitleField"));
    _title->setPlaceholderText(tr(QStringLiteral("feedback_title_hint")));
    _title->setAccessibleName(tr(QStringLiteral("feedback_title_label")));
    form->addWidget(_title);
    _titleError = errorLabel(QStringLiteral("feedbackTitleError"), column);
    form->addWidget(_titleError);
    form->addWidget(text_labels::wrapped(tr(QStringLiteral("feedback_description_label")), column, {.weight = QFont::DemiBold}));
    _description = new QPlainTextEdit(column);
    _description->setObjectName(QStringLiteral("feedbackDescriptionField"));
    _description->setPlaceholderText(tr(QStringLiteral("feedback_description_hint")));
    _description->setAccessibleName(tr(QStringLiteral("feedback_description_label")));
    // Tab moves on to the next field instead of typing a tab character, so the form can be walked
    // through with the keyboard.
    _description->setTabChangesFocus(true);
    fitLines(_description, 4);
    form->addWidget(_description);
    _descriptionError = errorLabel(QStringLiteral("feedbackDescriptionError"), column);
    form->addWidget(_descriptionError);
    auto* detailsHeader = new QHBoxLayout;
    _detailsIcon = new QLabel(column);
    detailsHeader->addWidget(_detailsIcon);
    // Left empty here, as the wording depends on the report type and comes from refreshDetails.
    _detailsLabel = text_labels::wrapped(QString(), column, {.weight = QFont::DemiBold});
    _detailsLabel->setObjectName(QStringLiteral("feedbackDetailsLabel"));
    detailsHeader->addWidget(_detailsLabel, 1);
    form->addLayout(detailsHeader);
    _details = new QPlainTextEdit(column);
    _details->setObjectName(QStringLiteral("feedbackDetailsField"));
    _details->setTabChangesFocus(true);
    fitLines(_details, 3);
    form->addWidget(_details);
    form->addSpacing(6);

    // 6. What is sent along.
    _environment = new QLabel(column);
    _environment->setObjectName(QStringLiteral("feedbackEnvironment"));
    _environment->setTextFormat(Qt::PlainText);
    _environment->setWordWrap(true);
    const QColor blue(0x2563EB);
    _environment->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 12px;"
                                               " padding: 12px; color: %3; }")
                                    .arg(withAlpha(blue, dark ? 0.18 : 0.06).name(QColor::HexArgb),
                                         withAlpha(blue, 0.3).name(QColor::HexArgb), ink));
    form->addWidget(_environment);
    form->addSpacing(6);

    // 7. and 8. The actions.
    _submit = new QPushButton(tr(QStringLiteral("feedback_submit")), column);
    _submit->setObjectName(QStringLiteral("feedbackSubmit"));
    _submit->setMinimumHeight(48);
    _submit->setCursor(Qt::PointingHandCursor);
    // The spinner is a child laid over the button, 16 pixels from its left edge, and the stretch
    // keeps it there. The button still draws its own text, and refreshSubmit removes the icon
    // while the spinner shows.
    auto* submitRow = new QHBoxLayout(_submit);
    submitRow->setContentsMargins(16, 0, 0, 0);
    _spinner = new ProgressSpinner(theme.colors.onPrimary, 18, 2.0, _submit);
    _spinner->hide();
    submitRow->addWidget(_spinner, 0, Qt::AlignVCenter);
    submitRow->addStretch();
    // The clicked handler cannot await, so the coroutine is handed to the zone to run by itself.
    connect(_submit, &QPushButton::clicked, this, [this] { zone::spawn(submitFeedback()); });
    form->addWidget(_submit);
    auto* secondary = new QHBoxLayout;
    secondary->setSpacing(12);
    _copy = new QPushButton(material_icon::icon(QStringLiteral("content_copy"), theme.colors.primary, 18),
                            tr(QStringLiteral("feedback_copy")), column);
    _copy->setObjectName(QStringLiteral("feedbackCopy"));
    _share = new QPushButton(material_icon::icon(QStringLiteral("share"), theme.colors.primary, 18),
                             tr(QStringLiteral("feedback_share")), column);
    _share->setObjectName(QStringLiteral("feedbackShare"));
    for (QPushButton* button : {_copy, _share}) {
        button->setProperty("variant", QStringLiteral("outlined"));
        button->setMinimumHeight(44);
        button->setCursor(Qt::PointingHandCursor);
        secondary->addWidget(button, 1);
    }
    connect(_copy, &QPushButton::clicked, this, &FeedbackScreen::copyToClipboard);
    connect(_share, &QPushButton::clicked, this, &FeedbackScreen::share);
    form->addLayout(secondary);
    form->addStretch();
    scroll->setWidget(content);

    refreshDetails();
    refreshEnvironment();
    refreshSubmit();

    // The version is asked for once the screen exists, as the platform answers it.
    QPointer<FeedbackScreen> self(this);
    // A zero delay puts the lookup into the event loop, after the constructor has returned. Until
    // then the environment box shows the initial _appVersion.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        try {
            // The build's own version stands in when the platform has none for the process.
            std::optional<QString> version =
                self->_deps.appVersion ? self->_deps.appVersion() : DeviceService().getAppVersion();
            // The build's version steps in for the device service alone. When a supplied
            // appVersion function returns nothing, that counts as a failed lookup.
            if (!self->_deps.appVersion && (!version || version->isEmpty())) version = app_version::name();
            // Leads to the catch below, which logs the failure and leaves _appVersion as it was.
            // Otherwise the part before the plus sign is kept: "1.4.2+37" becomes "1.4.2", and a
            // version without a plus sign stays whole.
            if (!version || version->isEmpty()) throw StateError("no version");
            // The version name only, without the build number.
            self->_appVersion = version->section(QLatin1Char('+'), 0, 0);
        } catch (...) {
            // The exception ends here because it must not travel through Qt's event loop. A
            // missing version does not stop the user from sending a report.
            qWarning().noquote() << QStringLiteral("Error getting package info: ") + errorText(std::current_exception());
        }
        self->refreshEnvironment();
    });
}

// Hides QObject::tr within this class, so the texts come from the app's own lookup by key. Without
// a translate function the key itself is shown.
QString FeedbackScreen::tr(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

// Serves both the segment buttons and direct calls. A direct setBug(false) checks the feature
// button, whose toggled signal calls setBug(false) again; that inner call finds the button already
// checked, so no further signal follows and the recursion ends. _isBug is set first so that each
// refresh sees the new type.
void FeedbackScreen::setBug(bool bug) {
    _isBug = bug;
    (bug ? _bugSegment : _featureSegment)->setChecked(true);
    refreshDetails();
}

// Changes the label, hint and icon but not the typed text, so details written as steps stay in the
// field when the user switches to a feature request.
void FeedbackScreen::refreshDetails() {
    const QColor ink = ThemeData::current().colors.onSurfaceVariant;
    _detailsLabel->setText(tr(_isBug ? QStringLiteral("feedback_steps_label") : QStringLiteral("feedback_solution_label")));
    _details->setPlaceholderText(
        tr(_isBug ? QStringLiteral("feedback_steps_hint") : QStringLiteral("feedback_solution_hint")));
    // Read back from the label, so the label's text has to be set before this.
    _details->setAccessibleName(_detailsLabel->text());
    _detailsIcon->setPixmap(material_icon::pixmap(_isBug ? QStringLiteral("format_list_numbered")
                                                         : QStringLiteral("tips_and_updates"),
                                                  ink, 18, devicePixelRatioF()));
}

// Runs once at construction and again after the version lookup. With _appVersion "1.4.2" the
// second line reads "• App: v1.4.2".
void FeedbackScreen::refreshEnvironment() {
    _environment->setText(tr(QStringLiteral("feedback_auto_collected")) + QStringLiteral("\n• App: v") + _appVersion +
                          QStringLiteral("\n• OS: Linux"));
}

// Derives the button's whole look from _isSubmitting, so it must be called after each change of
// that flag. The send icon gives way to the spinner, which sits at the left of the button.
void FeedbackScreen::refreshSubmit() {
    _submit->setEnabled(!_isSubmitting);
    _spinner->setVisible(_isSubmitting);
    const QColor onPrimary = ThemeData::current().colors.onPrimary;
    _submit->setIcon(_isSubmitting ? QIcon() : material_icon::icon(QStringLiteral("send"), onPrimary, 18));
}

// Takes a snapshot of the fields as typed; trimming is left to feedback_report. Without settings
// the language is "en".
FeedbackForm FeedbackScreen::form() const {
    FeedbackForm f;
    f.isBug = _isBug;
    f.title = _title->text();
    f.description = _description->toPlainText();
    f.details = _details->toPlainText();
    f.appVersion = _appVersion;
    f.language = _deps.settings ? _deps.settings->locale().languageCode() : QStringLiteral("en");
    return f;
}

// Title and description must hold more than white space; the details are optional. Both messages
// are updated on each call, so two empty fields show two errors, and a corrected field loses its
// message at the next attempt. The focus goes to the first field that fails, in form order.
bool FeedbackScreen::validate() {
    const bool titleOk = !_title->text().trimmed().isEmpty();
    const bool descriptionOk = !_description->toPlainText().trimmed().isEmpty();
    _titleError->setText(tr(QStringLiteral("feedback_title_required")));
    _titleError->setVisible(!titleOk);
    _descriptionError->setText(tr(QStringLiteral("feedback_description_required")));
    _descriptionError->setVisible(!descriptionOk);
    if (!titleOk) {
        _title->setFocus();
    } else if (!descriptionOk) {
        _description->setFocus();
    }
    return titleOk && descriptionOk;
}

QCoro::Task<> FeedbackScreen::submitFeedback() {
    // The flag is set before the first co_await, so a second click during sending returns here and
    // posts nothing.
    if (_isSubmitting || !validate()) co_return;
    _isSubmitting = true;
    refreshSubmit();
    // The user can leave the page while the request runs, which destroys the screen. This pointer
    // then turns null, which the check after the await relies on.
    QPointer<FeedbackScreen> self(this);
    const QString hub = _deps.hubUrl ? _deps.hubUrl() : ApiService::hubUrl();
    // Built before the await, so edits made while the request is under way do not change what is
    // sent.
    const QByteArray body = feedback_report::requestBody(form());
    // The failure is worded when the send throws, and the screen may be gone by then.
    const TranslateFn translate = _deps.translate;
    // Whether this holds a value decides between success and failure, not its text: an empty key
    // from the hub still counts as a report taken.
    std::optional<QString> issueKey;
    QString failure;
    try {
        issueKey = co_await feedback_report::send(hub, body);
    } catch (...) {
        // Reduced to a text at once, so that the code after the catch needs neither the exception
        // nor its type. No member may be touched here, since the screen is not checked until the
        // next step.
        failure = readable_error::sentence(std::current_exception(), translate);
    }
    // From here on the members may be used again. If the screen is gone, the result is dropped
    // without a message.
    if (!self) co_return;
    // Reset on success and on failure alike, so that after an error the button works again and the
    // user can retry with the fields still filled.
    _isSubmitting = false;
    refreshSubmit();
    if (issueKey) {
        // The message comes before the navigation, because going back may remove this screen,
        // which the snack bar is given as its context. A key "AB-12" is shown in brackets after
        // the success text.
        AppSnackBar::success(this, tr(QStringLiteral("feedback_success")) + QStringLiteral(" (") + *issueKey +
                                       QStringLiteral(")"));
        page_nav::back(this, _deps.navigator);
    } else {
        AppSnackBar::error(this, tr(QStringLiteral("feedback_error_sending")) + QStringLiteral(": ") + failure);
    }
}

// Copies the Markdown form of the report, without the title, which markdown() does not include.
void FeedbackScreen::copyToClipboard() {
    if (!validate()) return;
    const QString text = feedback_report::markdown(form());
    // A supplied copyText function takes the place of the system clipboard, which is then left
    // alone.
    if (_deps.copyText) {
        _deps.copyText(text);
    } else if (QClipboard* clipboard = QApplication::clipboard()) {
        clipboard->setText(text);
    }
    AppSnackBar::success(this, tr(QStringLiteral("feedback_copied")));
}

void FeedbackScreen::share() {
    if (!validate()) return;
    // The desktop has no share sheet: the report goes to the mail program, addressed to support.
    const FeedbackForm f = form();
    // Subject and text are made from the same snapshot, so the title in the subject matches the
    // one that opens the text.
    open_or_copy::open(this, help_links::supportMailto(feedback_report::shareSubject(f), feedback_report::shareText(f)),
                       _deps.translate);
}

// Fills the whole widget with the theme's gradient, behind the transparent scroll area. The style
// is read at each paint, so a changed theme style appears with the next repaint; without settings
// it is "default".
void FeedbackScreen::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QString style = _deps.settings ? _deps.settings->themeStyle() : QStringLiteral("default");
    painter.fillRect(rect(), AppDesign::pageGradientForTheme(style).toGradient(QRectF(rect())));
    QWidget::paintEvent(event);
}
