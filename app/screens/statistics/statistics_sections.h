#pragma once

// The bodies of the statistics sections, built from one load's figures. The tab and the page
// both build through here; `page` and `wide` select the page's variants.

#include <functional>

#include <QString>
#include <QWidget>

#include "models/library_statistics.h"
#include "utils/translation_lookup.h"

class ShellNavigator;

struct StatisticsSectionContext {
    const LibraryStatistics* stats = nullptr;
    TranslateFn translate;
    QString localeTag;
    QString currencySymbol;
    ShellNavigator* navigator = nullptr;
    QDate today;
    QDateTime now;
    QStringList insightOrder;
    QStringList hiddenInsights;
    bool page = false;
    // The page in a window wider than 900.
    bool wide = false;
};

namespace statistics_sections {

QWidget* summaryCard(const QString& title, const QString& value, const QString& icon, int index, QWidget* parent);
QWidget* monthlyProgress(const StatisticsSectionContext& c, QWidget* parent);
QWidget* readingInsights(const StatisticsSectionContext& c, QWidget* parent);
QWidget* personalRecords(const StatisticsSectionContext& c, QWidget* parent);
QWidget* ratingByGroup(const StatisticsSectionContext& c, QWidget* parent);
QWidget* statusChart(const StatisticsSectionContext& c, QWidget* parent);
QWidget* topAuthors(const StatisticsSectionContext& c, QWidget* parent);
QWidget* publicationTimeline(const StatisticsSectionContext& c, QWidget* parent);
QWidget* loanStatistics(const StatisticsSectionContext& c, QWidget* parent);
QWidget* borrowedStatistics(const StatisticsSectionContext& c, QWidget* parent);
QWidget* shelfStatistics(const StatisticsSectionContext& c, QWidget* parent);
QWidget* collectionStatistics(const StatisticsSectionContext& c, QWidget* parent);
QWidget* operationLog(const StatisticsSectionContext& c, QWidget* parent);
QWidget* salesStatistics(const StatisticsSectionContext& c, QWidget* parent);
// The empty library: an analytics badge, "no_books_analyze" and "add_books_for_stats".
QWidget* emptyState(const TranslateFn& translate, QWidget* parent);
// The figures could not be read: the error and a retry button.
QWidget* errorState(const TranslateFn& translate, std::function<void()> retry, QWidget* parent);

}  // namespace statistics_sections
