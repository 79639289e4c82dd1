// The mouse wheel over the settings page: over the text size slider that has no focus it
// scrolls the page and leaves the size alone; once the slider has the focus it moves it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

#include "screens/settings/appearance_section.h"
#include "screens/settings/settings_module.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_section_card.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"

namespace {

// A turn of the wheel as the window system delivers it: spontaneous, so Qt hands it to the
// parents when the widget under the pointer leaves it (sendEvent would mark it otherwise).
void turnWheelOver(QWidget* widget, int steps) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(widget, &event);
}

TEST(SettingsWheel, AnUnfocusedSliderLetsTheWheelScrollThePage) {
    TranslationService::loadTranslations();
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    SettingsSectionRegistry registry = settings_module::sections();
    ThemeProvider* theme = settings.provider.get();
    SettingsScreenDeps deps;
    deps.services.settings = theme;
    deps.services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    deps.services.navigator = &navigator;
    deps.sections = &registry;
    SettingsScreen page(std::move(deps), std::nullopt);
    page.resize(700, 420);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    ASSERT_TRUE(test_support::spinUntil([&] { return !page.isLoading(); }));
    SettingsSectionCard* card = page.card(QStringLiteral("theme_"));
    ASSERT_NE(card, nullptr);
    card->setExpanded(true);
    auto* appearance = qobject_cast<AppearanceSection*>(card->body());
    ASSERT_NE(appearance, nullptr);
    QSlider* slider = appearance->textScaleSlider();
    QApplication::processEvents();
    page.scrollArea()->ensureWidgetVisible(slider);
    QApplication::processEvents();
    QScrollBar* scroll = page.scrollArea()->verticalScrollBar();
    ASSERT_LT(scroll->value(), scroll->maximum()) << "the page can still scroll down";
    const int level = slider->value();
    const double factor = settings->textScaleFactor();
    const int before = scroll->value();

    page.searchField()->setFocus();
    turnWheelOver(slider, 1);
    EXPECT_EQ(slider->value(), level);
    EXPECT_DOUBLE_EQ(settings->textScaleFactor(), factor);
    EXPECT_GT(scroll->value(), before) << "the page scrolled";
    EXPECT_FALSE(slider->hasFocus()) << "the wheel gives it no focus";

    slider->setFocus();
    turnWheelOver(slider, -1);
    EXPECT_NE(slider->value(), level);
}

}  // namespace
