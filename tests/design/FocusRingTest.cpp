// Where a control's focus ring shows: it comes back with the focus from a menu or a sheet as it
// left, and it goes around what the control shows, never over it.

#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorAlert.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include "tests/support/FocusIndication.h"
#include "tests/support/UiHarness.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace vexlor;
using namespace vexlor::test;
using namespace Qt::StringLiterals;

namespace {

// A window of two rows, the first with a status dot, a chevron and a one-item context menu.
struct RowsWindow {
    QWidget window;
    VexlorCompactRow *row = nullptr;
    VexlorCompactRow *other = nullptr;
    int chosen = 0;

    RowsWindow()
    {
        UiHarness::pin();
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(20, 20, 20, 20);
        VexlorCompactRow::Options options;
        options.subtitle = u"Every weekday at 9:00 AM"_s;
        options.showsChevron = true;
        options.leading = new VexlorStatusDot(VexlorStatusKind::success);
        row = new VexlorCompactRow(u"Morning summary"_s, options, [] {});
        setVexlorContextMenu(row, [this](QMenu *menu) { menu->addAction(u"Enable"_s, [this] { ++chosen; }); });
        other = new VexlorCompactRow(u"Nightly build"_s, std::nullopt, true, false, [] {});
        layout->addWidget(row);
        layout->addWidget(other);
        layout->addStretch(1);
        window.resize(420, 300);
        window.show();
        UiHarness::flush();
    }

    // What the Menu key asks of the focused row.
    QMenu *openMenuByKey()
    {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(10, row->height() / 2));
        QApplication::sendEvent(row, &event);
        QMenu *menu = nullptr;
        UiHarness::settle([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        });
        return menu;
    }

    // The window stays the active one while a menu is open on a desktop; the offscreen platform
    // hands the activation to the menu and not back.
    void keepActive()
    {
        UiHarness::flush();
        if (!window.isActiveWindow())
            QApplication::setActiveWindow(&window);
        UiHarness::flush();
    }

    // A dialog opened over the window and closed again; the window system hands the activation
    // to the dialog and back, as it does on a desktop.
    void openAndClose(QDialog *dialog)
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QDialog> open = dialog;
        dialog->open();
        UiHarness::settle([&] { return dialog->isVisible(); });
        QApplication::setActiveWindow(dialog);
        UiHarness::flush();
        dialog->reject();
        UiHarness::settle([&] { return open.isNull() || !open->isVisible(); });
        QApplication::setActiveWindow(&window);
    }
};

} // namespace

// The ring shows wherever the keyboard put the focus, also once a context menu (closed with Escape
// or by choosing an item) or a sheet or an alert gives the focus back; focus given by a click
// shows none, before or after.
TEST(FocusRing, ComesBackWithTheFocusAsItLeft)
{
    struct Case {
        const char *detour;
        std::function<void(RowsWindow &)> run;
    };
    const std::vector<Case> cases{
        {"a context menu closed with Escape",
         [](RowsWindow &w) {
             QMenu *menu = w.openMenuByKey();
             ASSERT_TRUE(menu);
             QTest::keyClick(menu, Qt::Key_Escape);
             w.keepActive();
         }},
        {"a context menu item chosen",
         [](RowsWindow &w) {
             QMenu *menu = w.openMenuByKey();
             ASSERT_TRUE(menu);
             const int before = w.chosen;
             QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().front()).center());
             EXPECT_EQ(w.chosen, before + 1);
             w.keepActive();
         }},
        {"a sheet", [](RowsWindow &w) { w.openAndClose(new VexlorSheet(u"Time zone"_s, new QWidget, &w.window)); }},
        {"an alert",
         [](RowsWindow &w) {
             auto *alert = new VexlorAlert(u"Delete automation?"_s, u"It will be removed."_s, &w.window);
             alert->addCancel();
             w.openAndClose(alert);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.detour);
        RowsWindow w;
        EXPECT_TRUE(showsFocusIndicationAfter(w.row, [&] { c.run(w); }));

        w.row->clearFocus();
        w.row->setFocus(Qt::MouseFocusReason);
        UiHarness::flush();
        c.run(w);
        ASSERT_TRUE(UiHarness::settle([&] { return w.row->hasFocus(); }))
            << "the focus is on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
            << ", the active window is " << QApplication::activeWindow();
        EXPECT_FALSE(w.row->showsFocusRing());
    }
}

// A row's ring runs in the band kept free along its edge: the status dot at its leading edge, the
// title and the chevron at its trailing edge look the same focused and unfocused.
TEST(FocusRing, GoesAroundARowsContentNotOverIt)
{
    RowsWindow w;
    ASSERT_TRUE(showsFocusIndication(w.row));
    struct Part {
        const char *what;
        QRect place;
    };
    const std::vector<Part> parts{
        {"status dot", w.row->leading()->geometry()},
        {"title", w.row->titleRect().toAlignedRect()},
        {"chevron", w.row->chevronRect().toAlignedRect()},
        {"whole row", w.row->rect()},
    };
    for (const Part &part : parts)
        EXPECT_TRUE(focusRingLeavesUncovered(w.row, part.place)) << part.what;
    UiHarness::shoot(&w.window, u"focus-ring-row"_s);
}

namespace {

// One control of each kind that draws a ring, alone on the canvas, and the part of it that shows
// text or a mark.
struct RingControl {
    const char *name;
    std::function<QWidget *()> make;
    std::function<QRect(QWidget *)> content; // empty: only the ring's colours are judged
};

QRect titleOf(QWidget *button)
{
    return static_cast<VexlorTextButton *>(button)->titleRect().toAlignedRect();
}

} // namespace

// Wherever a ring is drawn, on a control's own fill, on a field's surface or on the bare canvas, it
// stands 3:1 from what lies inside it and from the canvas around it, in either scheme and with
// increased contrast, and no pixel of the control's text changes under it. It reads as a line, not
// as a softer edge of the control: on the primary button's fill, nearly black in light and nearly
// white in dark, a ring of one grey between the fill and the canvas did not.
TEST(FocusRing, StandsOutFromItsFillAndTheCanvasAndLeavesTheTextAlone)
{
    const std::vector<RingControl> controls{
        {"primary button", [] { return new VexlorPrimaryButton(u"Continue"_s, [] {}); }, &titleOf},
        {"secondary button", [] { return new VexlorSecondaryButton(u"Cancel"_s, [] {}); }, &titleOf},
        {"quiet button", [] { return new VexlorQuietButton(u"Save"_s, [] {}); }, &titleOf},
        {"destructive button", [] { return new VexlorDestructiveButton(u"Delete"_s, [] {}); }, &titleOf},
        {"chrome button", [] { return new VexlorChromeButton(u"xmark"_s, u"Close"_s, [] {}); }, {}},
        {"field", [] { return new VexlorFieldContainer(new QLineEdit(u"Shop"_s)); }, {}},
        {"search field", [] { return new VexlorSearchField(QString(), u"Search"_s, true, std::nullopt, {}); }, {}},
        // The ring goes around the track with a gap: on the tinted "on" track it would hardly show.
        {"switch, on",
         [] {
             auto *toggle = new VexlorToggle(u"Enabled"_s);
             toggle->setCheckedImmediately(true);
             return toggle;
         },
         {}},
        {"switch, off", [] { return new VexlorToggle(u"Enabled"_s); }, {}},
    };
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        for (const RingControl &control : controls) {
            SCOPED_TRACE(std::string(control.name) + ", " + look.name);
            UiHarness::pinScheme(look);
            VexlorCanvas window;
            auto *layout = new QVBoxLayout(&window);
            layout->setContentsMargins(24, 24, 24, 24);
            QWidget *widget = control.make();
            layout->addWidget(widget);
            layout->addStretch(1);
            window.resize(320, 160);
            window.show();
            UiHarness::flush();
            QWidget *focus = widget->focusProxy() ? widget->focusProxy() : widget;
            if (auto *field = qobject_cast<VexlorFieldContainer *>(widget))
                focus = field->content();
            if (auto *search = qobject_cast<VexlorSearchField *>(widget))
                focus = search->lineEdit();

            const RingLook ring = focusRingLook(focus);
            ASSERT_TRUE(ring.shows) << "no ring";
            EXPECT_GE(ring.againstInside, 3.0) << "ring " << std::hex << ring.ring << " on " << ring.inside;
            EXPECT_GE(ring.againstOutside, 3.0) << "ring " << std::hex << ring.ring << " on " << ring.outside;
            if (control.content) {
                EXPECT_TRUE(focusRingLeavesUncovered(focus, control.content(widget)));
            }
            const EdgeProfile edge = focusedEdgeProfile(focus, widget);
            EXPECT_TRUE(edge.drawsALine) << "across the edge, outside in: " << edge.runsText();
        }
    }
    UiHarness::pin();
}

namespace {

// WCAG's relative luminance and contrast of two opaque colours.
double luminanceOf(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}
double contrastOf(const QColor &a, const QColor &b)
{
    const double la = luminanceOf(a), lb = luminanceOf(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// `top` laid over the opaque `bottom`, rounded to whole levels as the screen shows it.
QColor laidOver(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)))
        .toRgb();
}

} // namespace

// The ring's colour, as the theme resolves it for each fill a painter names beneath it (or none),
// stands 3:1 from every surface and resting fill of the theme a focusable control or row can show
// it on: the canvas, the raised surface, the quiet, subtle and card fills and a selected row's
// highlight, each over the canvas or the raised surface, in either scheme, with and without
// increased contrast. Worked out from the theme's own colours, rounded to whole levels.
TEST(FocusRing, ItsColourStandsThreeToOneFromEveryBackgroundItCanLieOn)
{
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        UiHarness::pinScheme(look);
        VexlorTheme &theme = VexlorTheme::instance();
        const bool increased = look.increasedContrast;
        const QColor canvas = laidOver(theme.color(VexlorColorTokens::canvas), Qt::white);
        const QColor raised = laidOver(theme.color(VexlorColorTokens::surfaceRaised), canvas);
        struct Ground {
            const char *name;
            std::optional<VexlorColor> fill; // none: the surface itself
        };
        const Ground grounds[] = {
            {"the bare surface", std::nullopt},
            {"the quiet fill", VexlorContrast::fillQuiet(increased)},
            {"the subtle fill", VexlorContrast::fillSubtle(increased)},
            {"the card fill", VexlorColor(VexlorColorTokens::fillCard)},
            {"a selected row's highlight", VexlorColor(VexlorColorTokens::fillHighlight)},
        };
        // What the painters name beneath a ring: nothing, a button's quiet or primary fill, a field's.
        const std::optional<VexlorColor> named[] = {std::nullopt, VexlorContrast::fillQuiet(increased),
                                                    VexlorColor(VexlorColorTokens::fillPrimary),
                                                    VexlorContrast::fillSubtle(increased)};
        for (const std::optional<VexlorColor> &under : named) {
            const QColor ring = VexlorPainting::focusRingColor(under);
            for (const auto &[surfaceName, surface] :
                 {std::pair{"canvas", canvas}, std::pair{"raised surface", raised}})
                for (const Ground &ground : grounds) {
                    const QColor behind = ground.fill ? laidOver(theme.color(*ground.fill), surface) : surface;
                    EXPECT_GE(contrastOf(ring, behind), 3.0)
                        << look.name << ": the ring " << qPrintable(ring.name()) << " (fill named beneath: "
                        << (under ? qPrintable(theme.color(*under).name(QColor::HexArgb)) : "none") << ") on "
                        << ground.name << " over the " << surfaceName << " " << qPrintable(behind.name());
                }
            if (under) {
                const QColor fill = laidOver(theme.color(*under), canvas);
                EXPECT_GE(contrastOf(ring, fill), 3.0) << look.name << ": the ring on the fill named beneath it";
            }
        }
    }
    UiHarness::pin();
}
