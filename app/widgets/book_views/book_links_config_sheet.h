#pragma once

// The sheet in which the user chooses which bookshops and library catalogues a book links to:
// the bookshop finder switch, the bookshop picker and the library portals.

#include <QPointer>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class QCheckBox;
class MyBookshopsPicker;
class MyLibrariesSection;
class ThemeProvider;

class BookLinksConfigSheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookLinksConfigSheet)

public:
    BookLinksConfigSheet(ThemeProvider& settings, TranslateFn translate, QWidget* parent);

    QCheckBox* finderSwitch() const { return _finder; }
    MyBookshopsPicker* picker() const { return _picker; }
    MyLibrariesSection* libraries() const { return _libraries; }

    QSize sizeHint() const override;

private:
    ThemeProvider& _settings;
    QWidget* _content = nullptr;
    QCheckBox* _finder = nullptr;
    MyBookshopsPicker* _picker = nullptr;
    MyLibrariesSection* _libraries = nullptr;
};

// Opens the sheet over `context`'s window (it deletes itself when closed).
BookLinksConfigSheet* openBookLinksConfigSheet(QWidget* context, ThemeProvider& settings, TranslateFn translate);
// The same, completing when the sheet closes.
QCoro::Task<> showBookLinksConfigSheet(QWidget* context, ThemeProvider& settings, TranslateFn translate);
