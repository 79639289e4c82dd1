#pragma once

// The acquisition sheet's links: the user's library portals that can search the book (or the
// button that adds a portal), then the bookshops that carry it. Each section shows only when its
// switches are on; both follow the settings as they change.

#include <QList>
#include <QString>
#include <QWidget>

#include "models/book.h"
#include "utils/translation_lookup.h"

class PortalChip;
class QPushButton;
class QVBoxLayout;
class ThemeProvider;

class AcquisitionLinkSections final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AcquisitionLinkSections)

public:
    AcquisitionLinkSections(Book book, ThemeProvider& settings, TranslateFn translate, QWidget* parent = nullptr);

    // What is shown (tests).
    bool showsLibrarySection() const { return _library != nullptr; }
    bool showsBookshopSection() const { return _bookshops != nullptr; }
    QList<PortalChip*> libraryChips() const { return _libraryChips; }
    QList<PortalChip*> bookshopChips() const { return _bookshopChips; }
    QPushButton* addPortalButton() const { return _addPortal; }

private:
    void rebuild();

    Book _book;
    ThemeProvider& _settings;
    TranslateFn _translate;
    QVBoxLayout* _layout = nullptr;
    QWidget* _library = nullptr;
    QWidget* _bookshops = nullptr;
    QPushButton* _addPortal = nullptr;
    QList<PortalChip*> _libraryChips;
    QList<PortalChip*> _bookshopChips;
};

namespace acquisition_sheet_parts {
// A section title: in capitals, grey, 12 points, bold, spaced; read out as written.
QWidget* sectionTitle(const QString& text, QWidget* parent);
}  // namespace acquisition_sheet_parts
