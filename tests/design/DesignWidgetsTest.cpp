#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorStatusDot.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTextLayout.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace vexlor;
using test::UiHarness;

namespace {

class DesignWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { UiHarness::pin(); }
    void TearDown() override { UiHarness::pin(); }
};

// Puts `widget` in a shown window of the given width, laid out at its preferred height.
struct Host {
    QWidget window;
    explicit Host(QWidget *widget, int width = 320)
    {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        layout->addStretch(1);
        window.resize(width, 600);
        window.show();
        UiHarness::flush();
    }
};

QString accessibleText(QWidget *widget, QAccessible::Text which)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(which) : QStringLiteral("<no interface>");
}

TEST_F(DesignWidgetsTest, LabelShowsMarkupLiterally)
{
    auto *label = new VexlorLabel(QStringLiteral("<img src=x>"));
    Host host(label);
    EXPECT_EQ(label->text(), QStringLiteral("<img src=x>"));
    EXPECT_EQ(accessibleText(label, QAccessible::Name), QStringLiteral("<img src=x>"));
    // Drawn as the 11 characters it has: as wide as the literal text, one line.
    EXPECT_EQ(label->visibleLineCount(), 1);
    EXPECT_GE(label->sizeHint().width(),
              QFontMetrics(label->currentFont()).horizontalAdvance(QStringLiteral("<img src=x>")));
    UiHarness::shoot(label, QStringLiteral("label-markup"));
}

// A label given exactly its preferred width keeps each line whole: the width it asks for is
// measured the way its text wraps.
TEST_F(DesignWidgetsTest, LabelAtItsPreferredWidthDoesNotWrap)
{
    const QString texts[] = {QStringLiteral("Local folder"),
                             QStringLiteral("Updated"),
                             QStringLiteral("Chunks"),
                             QStringLiteral("Manage repository access"),
                             QStringLiteral("Wii Mill fill · ffi"),
                             QStringLiteral("Two lines\nthe second longer")};
    for (const VexlorFontToken font : {VexlorTypography::caption, VexlorTypography::caption2, VexlorTypography::body,
                                       VexlorTypography::subheadline, VexlorTypography::button}) {
        for (const QString &text : texts) {
            VexlorLabel label(text, font);
            const int lines = int(text.count(QLatin1Char('\n'))) + 1;
            EXPECT_EQ(label.heightForWidth(label.sizeHint().width()), label.heightForWidth(10000))
                << text.toStdString() << " at " << label.sizeHint().width();
            EXPECT_EQ(VexlorText::lineCount(text, label.currentFont(), label.sizeHint().width(), std::nullopt), lines)
                << text.toStdString();
        }
    }
}

TEST_F(DesignWidgetsTest, LabelLineLimitElidesButKeepsTheFullAccessibleName)
{
    const QString longText = QStringLiteral("A session title that is far too long for the narrow column it sits in");
    auto *label = new VexlorLabel(longText);
    Host host(label, 120);
    EXPECT_GT(label->visibleLineCount(), 2);
    const int unlimited = label->heightForWidth(120);
    label->setLineLimit(1);
    EXPECT_EQ(label->visibleLineCount(), 1);
    EXPECT_LT(label->heightForWidth(120), unlimited);
    EXPECT_EQ(accessibleText(label, QAccessible::Name), longText);
}

TEST_F(DesignWidgetsTest, AMiddleElidedPathKeepsItsFolderNameReadable)
{
    const QString path = QStringLiteral("/home/someone/work/clients/acme/infrastructure/deploy-scripts");
    auto *label = new VexlorLabel(path);
    label->setLineLimit(1);
    Host host(label, 160);
    const QFont font = label->currentFont();
    const QStringList atEnd = VexlorText::shownLines(path, font, 160, 1, label->elideMode());
    ASSERT_EQ(atEnd.size(), 1);
    EXPECT_FALSE(atEnd[0].endsWith(QStringLiteral("deploy-scripts")));

    label->setElideMode(Qt::ElideMiddle);
    const QStringList inMiddle = VexlorText::shownLines(path, font, 160, 1, label->elideMode());
    ASSERT_EQ(inMiddle.size(), 1);
    EXPECT_TRUE(inMiddle[0].startsWith(QStringLiteral("/home"))) << inMiddle[0].toStdString();
    EXPECT_TRUE(inMiddle[0].endsWith(QStringLiteral("deploy-scripts"))) << inMiddle[0].toStdString();
    EXPECT_TRUE(inMiddle[0].contains(QChar(0x2026)));
    EXPECT_EQ(accessibleText(label, QAccessible::Name), path);
}

// Words on lines of a few hundred characters, `size` characters in all.
QString longWords(qsizetype size)
{
    static const QStringList words = {QStringLiteral("the"),   QStringLiteral("stream"), QStringLiteral("keeps"),
                                      QStringLiteral("draft"), QStringLiteral("state"),  QStringLiteral("while"),
                                      QStringLiteral("its"),   QStringLiteral("row"),    QStringLiteral("grows")};
    QString text;
    text.reserve(size + 16);
    for (int i = 0; text.size() < size; ++i)
        text += words.at(i % words.size()) + (i % 60 == 59 ? QLatin1Char('\n') : QLatin1Char(' '));
    text.truncate(size);
    return text;
}

// A label given a text of a megabyte answers its height from the first step of the text's layout,
// an estimate, and draws what that step laid out; the rest is laid out a step per turn of the loop
// (one layout shared by its height and its paint), and the label ends at the height the whole
// text has at its width.
TEST_F(DesignWidgetsTest, ALongLabelIsLaidOutInStepsToTheHeightOfItsWholeText)
{
    const QString text = longWords(1'000'000);
    const int width = 640;
    QWidget window;
    window.resize(width, 300);
    auto *label = new VexlorLabel(text, VexlorTypography::body, VexlorColorTokens::textPrimary, &window);
    const QFont font = label->currentFont();
    const int estimate = label->heightForWidth(width);
    EXPECT_FALSE(VexlorText::isLaidOut(text, font, width)) << "laid out whole in one go";
    EXPECT_TRUE(VexlorText::hasStepsLeft());
    EXPECT_GT(estimate, 1000 * QFontMetricsF(font).lineSpacing()) << "the whole text estimated";

    label->setGeometry(0, 0, width, estimate);
    window.show();
    UiHarness::flush();
    // What the window shows of it is drawn from its first step.
    const QImage top = label->grab(QRect(0, 0, width, 60)).toImage();
    const QColor background = top.pixelColor(width - 1, 59);
    bool inked = false;
    for (int x = 0; x < width / 2 && !inked; ++x)
        inked = top.pixelColor(x, 8) != background;
    EXPECT_TRUE(inked) << "nothing drawn of the text";

    // Steps go on while the label is shown, to the end of the text.
    ASSERT_TRUE(UiHarness::settle([&] { return VexlorText::isLaidOut(text, font, width); }, std::chrono::seconds(120)));
    VexlorTextLayout whole;
    whole.show(StyledText{text, {}}, font);
    EXPECT_EQ(label->heightForWidth(width), whole.height(width));
    label->resize(width, label->heightForWidth(width));
    EXPECT_EQ(label->visibleLineCount(), whole.lineCount());
    // Its name is bounded: a reader is handed the start of a text of megabytes, not all of it.
    EXPECT_EQ(accessibleText(label, QAccessible::Name), boundedWholeText(text));
}

// Held to a line limit, a long text is laid out from its start only as far as its lines reach: it
// shows the lines its whole layout starts with, the last one elided, keeping the text's start or,
// elided in its middle, its end too.
TEST_F(DesignWidgetsTest, ALongTextHeldToALineLimitShowsTheLinesItsWholeLayoutStartsWith)
{
    const QString letters = QStringLiteral("thestreamkeepsdraftstatewhileitsrowgrows");
    struct Case {
        const char *name;
        QString text;
    };
    const std::vector<Case> cases = {{"words", longWords(1'000'000)},
                                     {"unbroken", letters.repeated(25'000)},
                                     {"short lines", QString(letters.left(7) + QLatin1Char('\n')).repeated(100'000)}};
    const QFont font = VexlorTheme::instance().font(VexlorTypography::body);
    for (const Case &c : cases) {
        for (const int width : {90, 400}) {
            // The whole layout's first lines, from enough of the text's start to hold them.
            const QStringList whole = VexlorText::shownLines(c.text.left(2000), font, width, std::nullopt);
            for (const int limit : {1, 3}) {
                for (const Qt::TextElideMode elide : {Qt::ElideRight, Qt::ElideMiddle}) {
                    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(width) + ", " + std::to_string(limit) +
                                 (elide == Qt::ElideRight ? " lines, elided at the end" : " lines, in the middle"));
                    const QStringList shown = VexlorText::shownLines(c.text, font, width, limit, elide);
                    ASSERT_EQ(shown.size(), limit);
                    EXPECT_EQ(VexlorText::lineCount(c.text, font, width, limit), limit);
                    for (int i = 0; i + 1 < limit; ++i)
                        EXPECT_EQ(shown[i], whole[i]) << i;
                    const QString last = shown.back();
                    ASSERT_TRUE(last.contains(QChar(0x2026))) << last.toStdString();
                    const QString lead = last.left(last.indexOf(QChar(0x2026)));
                    // The elided line starts where the whole layout's line of its place starts.
                    const qsizetype common = std::min(lead.size(), whole[limit - 1].size());
                    EXPECT_FALSE(lead.isEmpty());
                    EXPECT_EQ(lead.left(common), whole[limit - 1].left(common));
                    if (elide == Qt::ElideMiddle) {
                        const QString tail = last.mid(last.indexOf(QChar(0x2026)) + 1);
                        QString end = c.text.right(tail.size());
                        end.replace(QLatin1Char('\n'), QLatin1Char(' '));
                        EXPECT_EQ(tail, end);
                    }
                    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(last), width + 1);
                }
            }
        }
    }
}

// A long text held to a line limit is laid out once at a width, whoever asks (the boxes around its
// label for its height, the label's paint, its line count), and anew once it changes, even to a
// text of the same length.
TEST_F(DesignWidgetsTest, ALongTextHeldToALineLimitIsLaidOutOnceAtAWidth)
{
    const QString text = longWords(1'000'000);
    QWidget window;
    window.resize(400, 100);
    auto *label = new VexlorLabel(text, VexlorTypography::body, VexlorColorTokens::textPrimary, &window);
    label->setLineLimit(1);
    label->setGeometry(0, 0, 300, 40);
    window.show();
    UiHarness::flush();
    const QFont font = label->currentFont();
    const int width = label->contentsRect().width();

    quint64 made = VexlorText::limitedLayoutsMade();
    const int height = label->heightForWidth(label->width());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(label->heightForWidth(label->width()), height);
        EXPECT_EQ(label->visibleLineCount(), 1);
        label->repaint();
    }
    const QStringList shown = VexlorText::shownLines(text, font, width, 1);
    EXPECT_EQ(VexlorText::limitedLayoutsMade(), made) << "laid out again at a width it was laid out at";

    // Another elision is another layout, once.
    made = VexlorText::limitedLayoutsMade();
    const QStringList middle = VexlorText::shownLines(text, font, width, 1, Qt::ElideMiddle);
    EXPECT_EQ(VexlorText::shownLines(text, font, width, 1, Qt::ElideMiddle), middle);
    EXPECT_EQ(VexlorText::limitedLayoutsMade(), made + 1);
    EXPECT_NE(middle, shown);

    // The same length with other words, and a copy changed in place, show their own words.
    struct Case {
        const char *name;
        QString text;
    };
    QString changedInPlace = text;
    changedInPlace[0] = QLatin1Char('T');
    const std::vector<Case> cases = {{"other words", QStringLiteral("row") + text.mid(3)},
                                     {"changed in place", changedInPlace}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.text.size(), text.size());
        label->setText(c.text);
        label->repaint();
        const QStringList changed = VexlorText::shownLines(c.text, font, width, 1);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_TRUE(changed.front().startsWith(c.text.left(3))) << changed.front().toStdString();
        EXPECT_TRUE(shown.front().startsWith(text.left(3)));
    }
}

TEST_F(DesignWidgetsTest, ButtonsAreAtLeastAHitTargetTallAndLongTitlesWrap)
{
    const QString shortTitle = QStringLiteral("Go");
    const QString longTitle = QStringLiteral("Connect this project to a repository on GitHub and start working");
    std::vector<std::unique_ptr<VexlorTextButton>> buttons;
    buttons.push_back(std::make_unique<VexlorPrimaryButton>(shortTitle, nullptr));
    buttons.push_back(std::make_unique<VexlorSecondaryButton>(shortTitle, nullptr));
    buttons.push_back(std::make_unique<VexlorQuietButton>(shortTitle, nullptr));
    buttons.push_back(std::make_unique<VexlorDestructiveButton>(shortTitle, nullptr));
    for (auto &button : buttons) {
        const char *kind = button->metaObject()->className();
        EXPECT_EQ(button->heightForWidth(300), 44) << kind;
        button->setTitle(longTitle);
        EXPECT_GT(button->heightForWidth(120), 44) << kind; // wrapped onto several lines, taller
        EXPECT_EQ(accessibleText(button.get(), QAccessible::Name), longTitle) << kind;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button.get());
        EXPECT_EQ(iface->role(), QAccessible::Button) << kind;
    }
}

// A button laid out at its own width (a toolbar's Save, a sheet's Cancel and Done, a link under a
// field) has its title as far from its leading edge as from its trailing one, where the focus ring
// is stroked around it, and clear of the ring's band; a leading-aligned one given the whole width
// of its column, or squeezed below its own, keeps its title at the leading edge.
TEST_F(DesignWidgetsTest, AButtonAtItsOwnWidthHasItsTitleEvenlyInside)
{
    std::vector<std::unique_ptr<VexlorTextButton>> buttons;
    buttons.push_back(std::make_unique<VexlorPrimaryButton>(QStringLiteral("Continue"), nullptr));
    buttons.push_back(std::make_unique<VexlorSecondaryButton>(QStringLiteral("Continue"), nullptr));
    buttons.push_back(std::make_unique<VexlorQuietButton>(QStringLiteral("Save"), nullptr));
    buttons.push_back(std::make_unique<VexlorDestructiveButton>(QStringLiteral("Revoke"), nullptr));
    buttons.push_back(
        std::make_unique<VexlorTextButton>(QStringLiteral("Retry"), nullptr, VexlorButtonStyles::inlineLink));
    for (auto &button : buttons) {
        const char *kind = button->metaObject()->className();
        const QFont font = VexlorTheme::instance().font(button->style().font);
        const qreal drawn = VexlorText::naturalWidth(button->title(), font);
        button->resize(button->sizeHint());
        const QRectF title = button->titleRect();
        const qreal before = title.left();
        const qreal after = button->width() - (title.left() + drawn);
        EXPECT_NEAR(before, after, 1.0) << kind;
        EXPECT_GE(before, VexlorLayout::focusRingSpace) << kind;
        if (button->style().alignment & Qt::AlignLeft) {
            button->resize(400, button->heightForWidth(400));
            EXPECT_EQ(button->titleRect().left(), VexlorLayout::focusRingSpace) << kind << " at a column's width";
            const int squeezed = int(drawn) / 2;
            button->resize(squeezed, button->heightForWidth(squeezed));
            EXPECT_EQ(button->titleRect().left(), VexlorLayout::focusRingSpace) << kind << " squeezed";
        }
    }
}

TEST_F(DesignWidgetsTest, ButtonsTakeClicksAcrossTheirWholeRectangle)
{
    int runs = 0;
    auto *button = new VexlorPrimaryButton(QStringLiteral("Continue"), [&] { ++runs; });
    Host host(button, 300);
    // The padding corners, far from the glyphs.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() - 3, button->height() - 3));
    EXPECT_EQ(runs, 2);
}

TEST_F(DesignWidgetsTest, TitlesFromDataGainNoKeyboardShortcut)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    int opened = 0;
    // A project's hosting address on a quiet button, a project's name on one of Qt's own buttons.
    auto *address = new VexlorQuietButton(QStringLiteral("git.example.com/R&D/app"), [&] { ++opened; });
    auto *chooser = new QToolButton;
    setVexlorButtonText(chooser, QStringLiteral("Acme &Co"));
    // A mnemonic the product wrote itself, to show that the keys do reach the window.
    auto *own = new QPushButton(QStringLiteral("&Go"));
    layout->addWidget(address);
    layout->addWidget(chooser);
    layout->addWidget(own);
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(UiHarness::settle([&] { return window.isActiveWindow(); }));

    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);
    EXPECT_FALSE(address->isDown());
    EXPECT_FALSE(chooser->isDown());
    QTest::keyClick(&window, Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(own->isDown());

    // The texts still read as given: drawn verbatim, and "&&" is how Qt's buttons draw one "&".
    EXPECT_EQ(address->title(), QStringLiteral("git.example.com/R&D/app"));
    EXPECT_EQ(address->accessibleName(), QStringLiteral("git.example.com/R&D/app"));
    EXPECT_EQ(chooser->text(), QStringLiteral("Acme &&Co"));
    QTest::mouseClick(address, Qt::LeftButton);
    EXPECT_EQ(opened, 1);
}

TEST_F(DesignWidgetsTest, PrimaryLeadingViewSitsBeforeTheCentredTitleAndIsHidden)
{
    auto *mark = new GitHubMark;
    auto *button = new VexlorPrimaryButton(QStringLiteral("Connect GitHub"), mark, nullptr);
    Host host(button, 300);
    EXPECT_EQ(mark->size(), QSize(18, 18));
    EXPECT_EQ(mark->color(), VexlorColor(VexlorColorTokens::textOnPrimary));
    // Leading view and title are centred as a group.
    const QFontMetrics metrics(VexlorTheme::instance().font(VexlorTypography::button));
    const int group = 18 + 8 + metrics.horizontalAdvance(QStringLiteral("Connect GitHub"));
    EXPECT_NEAR(mark->x(), (button->width() - group) / 2.0, 1.5);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(iface->childCount(), 0);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Connect GitHub"));
    UiHarness::shoot(&host.window, QStringLiteral("primary-leading"));
}

TEST_F(DesignWidgetsTest, GitHubMarkKeepsItsAspectInAWideFrame)
{
    GitHubMark mark;
    mark.resize(40, 18);
    EXPECT_EQ(mark.markRect(), QRectF(11, 0, 18, 18));
}

TEST_F(DesignWidgetsTest, ChromeButtonIsATwentyEightPointSquareClickableAtItsCorner)
{
    int runs = 0;
    auto *button = new VexlorChromeButton(QStringLiteral("xmark"), QStringLiteral("Close"), [&] { ++runs; });
    Host host(button);
    EXPECT_EQ(button->size(), QSize(28, 28));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(0, 0));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(27, 27));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(accessibleText(button, QAccessible::Name), QStringLiteral("Close"));
    // Its 14-point symbol does not follow the text size.
    VexlorTheme::instance().setTextScale(2.0);
    EXPECT_EQ(button->size(), QSize(28, 28));
}

TEST_F(DesignWidgetsTest, SkeletonRowsHeights)
{
    // count → height: 16 above and below, 44 per row, 12 between rows; negative draws what 0 draws.
    const std::pair<int, int> cases[] = {{0, 32}, {1, 76}, {3, 188}, {-2, 32}};
    for (const auto &[count, height] : cases) {
        VexlorSkeletonRows rows(count);
        EXPECT_EQ(rows.height(), height) << count;
        EXPECT_EQ(rows.sizeHint().height(), height) << count;
        EXPECT_EQ(accessibleText(&rows, QAccessible::Name), QStringLiteral("Loading")) << count;
    }
}

TEST_F(DesignWidgetsTest, SearchFieldPaddingFollowsItsIcon)
{
    for (const bool icon : {true, false}) {
        auto *field = new VexlorSearchField({}, QStringLiteral("Search projects"), icon, QStringLiteral("search"), {});
        Host host(field);
        const QRect edit = field->lineEdit()->geometry();
        const int pad = icon ? 12 : 8;
        EXPECT_EQ(edit.top(), pad) << icon;
        EXPECT_EQ(field->height() - edit.bottom() - 1, pad) << icon;
        EXPECT_EQ(field->width() - edit.right() - 1, pad) << icon;
        // With the icon, the text starts after the symbol and 8 points of spacing.
        EXPECT_EQ(edit.left(), icon ? pad + field->iconRect().width() + 8 : pad) << icon;
        EXPECT_EQ(field->iconRect().isEmpty(), !icon);
        // The identifier sits on the text field; the prompt is placeholder and accessible name.
        EXPECT_EQ(field->lineEdit()->objectName(), QStringLiteral("search"));
        EXPECT_EQ(field->lineEdit()->placeholderText(), QStringLiteral("Search projects"));
        EXPECT_EQ(field->lineEdit()->accessibleName(), QStringLiteral("Search projects"));
        if (icon)
            UiHarness::shoot(&host.window, QStringLiteral("search-field"));
    }
}

// A field that takes no typing (a submitted secret, a form while it saves) looks it: its
// placeholder, already the faint tertiary colour, and any text are dimmed below the enabled look,
// not hidden, in either scheme and with increased contrast.
TEST_F(DesignWidgetsTest, ADisabledFieldLooksDimmed)
{
    for (const UiHarness::Scheme &look : UiHarness::schemes) {
        for (const QString &text : {QString(), QStringLiteral("sk-live")}) {
            SCOPED_TRACE(std::string(look.name) + (text.isEmpty() ? ", placeholder" : ", text"));
            UiHarness::pinScheme(look);
            auto *edit = new QLineEdit(text);
            edit->setPlaceholderText(QStringLiteral("API token"));
            // The container draws the surface: fields inside it have no frame of their own.
            edit->setFrame(false);
            auto *canvas = new VexlorCanvas;
            auto *layout = new QVBoxLayout(canvas);
            layout->addWidget(new VexlorFieldContainer(edit));
            Host host(canvas);
            // No caret: it is drawn at full strength, enabled or not.
            edit->clearFocus();
            const int enabled = test::inkOf(edit);
            ASSERT_GT(enabled, 40) << "the enabled field shows its text";
            edit->setEnabled(false);
            const int disabled = test::inkOf(edit);
            EXPECT_LE(disabled, enabled * 0.6) << "enabled " << enabled << ", disabled " << disabled;
            EXPECT_GE(disabled, enabled * 0.3) << "enabled " << enabled << ", disabled " << disabled;
        }
    }
}

TEST_F(DesignWidgetsTest, SearchFieldSubmitsOnReturnOnlyWithAHandler)
{
    int submits = 0;
    auto *field =
        new VexlorSearchField(QStringLiteral("abc"), QStringLiteral("Search"), true, std::nullopt, [&] { ++submits; });
    Host host(field);
    QStringList typed;
    QObject::connect(field, &VexlorSearchField::textChanged, [&](const QString &t) { typed.append(t); });
    QTest::keyClicks(field->lineEdit(), QStringLiteral("de"));
    EXPECT_EQ(typed, (QStringList{QStringLiteral("abcd"), QStringLiteral("abcde")})); // each keystroke, at once
    QTest::keyClick(field->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submits, 1);
    EXPECT_TRUE(field->lineEdit()->objectName().isEmpty());

    auto *plain = new VexlorSearchField(QStringLiteral("x"), QString(), false, std::nullopt, {});
    Host other(plain);
    QTest::keyClick(plain->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(plain->text(), QStringLiteral("x"));
    EXPECT_TRUE(plain->lineEdit()->accessibleName().isEmpty());
}

TEST_F(DesignWidgetsTest, FocusNeverMovesTheField)
{
    auto *edit = new QLineEdit;
    auto *container = new VexlorFieldContainer(edit);
    auto *search = new VexlorSearchField({}, QStringLiteral("Search"), true, std::nullopt, {});
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->addWidget(container);
    layout->addWidget(search);
    Host host(column);
    host.window.activateWindow();
    const QRect editBefore = edit->geometry();
    const QRect searchBefore = search->lineEdit()->geometry();
    EXPECT_EQ(editBefore.topLeft(), QPoint(12, 12));

    edit->setFocus();
    EXPECT_TRUE(UiHarness::settle([&] { return container->isFocused(); }));
    EXPECT_EQ(edit->geometry(), editBefore);
    search->lineEdit()->setFocus();
    EXPECT_TRUE(UiHarness::settle([&] { return search->isFocused() && !container->isFocused(); }));
    EXPECT_EQ(search->lineEdit()->geometry(), searchBefore);
    EXPECT_EQ(edit->geometry(), editBefore);
    UiHarness::shoot(&host.window, QStringLiteral("fields-focused"));
}

TEST_F(DesignWidgetsTest, CompactRowIsAtLeastAHitTargetAndItsDividerAddsNoHeight)
{
    VexlorCompactRow row(QStringLiteral("Title"), std::nullopt, false, false, nullptr);
    EXPECT_EQ(row.heightForWidth(300), 44);
    VexlorCompactRow divided(QStringLiteral("Title"), std::nullopt, true, true, nullptr);
    EXPECT_EQ(divided.heightForWidth(300), 44);
    // A taller row grows: 12 above and below its texts.
    VexlorCompactRow tall(QStringLiteral("Title"), QStringLiteral("Second line"), true, true, nullptr);
    const QFont body = VexlorTheme::instance().font(VexlorTypography::body);
    const QFont sub = VexlorTheme::instance().font(VexlorTypography::subheadline);
    const int expected =
        int(std::ceil(QFontMetricsF(body).lineSpacing())) + 2 + int(std::ceil(QFontMetricsF(sub).lineSpacing())) + 24;
    EXPECT_EQ(tall.heightForWidth(300), qMax(44, expected));
}

// A hairline is whole device pixels at every scale: half a point rounded, never less than one row,
// on the last rows inside its widget, in the divider colour, and nothing above them. Drawn by the
// divider and by a row's divider, also where the widget starts between two device pixels.
TEST_F(DesignWidgetsTest, HairlinesCoverWholeDevicePixelsAtEveryScale)
{
    const QColor background(Qt::white);
    const auto composite = [&](const QColor &over) {
        QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
        pixel.fill(background);
        QPainter painter(&pixel);
        painter.fillRect(QRect(0, 0, 1, 1), over);
        painter.end();
        return pixel.pixelColor(0, 0);
    };
    VexlorHairlineDivider divider;
    divider.resize(300, 1);
    VexlorCompactRow row(QStringLiteral("Title"), std::nullopt, true, true, nullptr);
    row.resize(300, row.heightForWidth(300));
    struct Case {
        double scale;
        int rows; // device pixel rows of the line
    };
    for (const bool increased : {false, true}) {
        VexlorTheme::instance().setIncreasedContrast(increased);
        const QColor line = composite(
            VexlorTheme::instance().color(VexlorContrast::separator(VexlorTheme::instance().increasedContrast())));
        ASSERT_NE(line, background);
        for (const Case c : {Case{1, 1}, Case{1.25, 1}, Case{1.5, 1}, Case{2, 1}, Case{3, 2}}) {
            for (QWidget *widget : {static_cast<QWidget *>(&divider), static_cast<QWidget *>(&row)}) {
                for (const int offset : {0, 1}) {
                    const std::string what = std::string(widget == &row ? "row" : "divider") + " at " +
                                             std::to_string(c.scale) + ", " + std::to_string(offset) + " down" +
                                             (increased ? ", increased contrast" : "");
                    QImage image(QSize(300, 50 + offset) * c.scale, QImage::Format_ARGB32_Premultiplied);
                    image.setDevicePixelRatio(c.scale);
                    image.fill(background);
                    widget->render(&image, QPoint(0, offset), QRegion(), QWidget::DrawChildren);
                    // The last device row the widget covers entirely.
                    const int last = int(std::floor((offset + widget->height()) * c.scale + 1e-6)) - 1;
                    for (const int x : {0, 150, int(image.width()) - 1}) {
                        for (int y = last - c.rows + 1; y <= last; ++y)
                            EXPECT_EQ(image.pixelColor(x, y), line) << what << ", pixel " << x << "," << y;
                        if (last - c.rows >= 0) {
                            EXPECT_EQ(image.pixelColor(x, last - c.rows), background) << what << ", above the line";
                        }
                        EXPECT_EQ(image.pixelColor(x, last + 1), background) << what << ", below the widget";
                    }
                }
            }
        }
    }
}

// A screen speaks through its announcer: each text at once, in order, as a notification of its
// own named by it, so two texts in a row are each read by their own words; the same text again is
// spoken again, an empty one not at all. The announcer takes no room and no focus, and keeps only
// the last few announcements.
TEST_F(DesignWidgetsTest, AnnouncerSpeaksEachTextAsANotificationOfItsOwn)
{
    QWidget screen;
    auto *layout = new QVBoxLayout(&screen);
    layout->addWidget(new VexlorLabel(QStringLiteral("Content"), VexlorTypography::body));
    auto *announcer = new VexlorAnnouncer(&screen);
    screen.resize(300, 200);
    screen.show();
    UiHarness::flush();
    EXPECT_EQ(announcer->size(), QSize(0, 0));
    EXPECT_EQ(announcer->focusPolicy(), Qt::NoFocus);

    // Each heard notification as its interface reads when the event arrives and afterwards.
    struct Heard {
        QAccessibleInterface *iface;
        QString name;
    };
    static std::vector<Heard> heard;
    heard.clear();
    VexlorAnnouncer::setSink([](QAccessibleEvent *event) {
        if (event->type() == QAccessible::ObjectShow)
            heard.push_back({event->accessibleInterface(), event->accessibleInterface()->text(QAccessible::Name)});
    });
    const QString alpha = QStringLiteral("Subagent Alpha running"), beta = QStringLiteral("Subagent Beta running");
    announcer->announce(alpha);
    announcer->announce(beta);
    announcer->announce(QString());
    announcer->announce(beta);
    VexlorAnnouncer::setSink(nullptr);
    ASSERT_EQ(heard.size(), 3u);
    const QStringList expected{alpha, beta, beta};
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].name, expected[qsizetype(i)]) << i;
        // Asked later, as a screen reader does, each still reads its own text.
        EXPECT_EQ(heard[i].iface->text(QAccessible::Name), expected[qsizetype(i)]) << i;
        EXPECT_EQ(heard[i].iface->role(), QAccessible::Notification) << i;
        EXPECT_FALSE(heard[i].iface->state().invisible) << i;
        EXPECT_FALSE(heard[i].iface->state().focusable) << i;
    }
    EXPECT_FALSE(heard[1].iface == heard[2].iface);
    // Nothing of it to see or to tab to.
    EXPECT_FALSE(heard[0].iface->object() && static_cast<QWidget *>(heard[0].iface->object())->isVisible());
    heard.clear();

    test::HeardAnnouncements listening;
    for (int i = 0; i < VexlorAnnouncer::kept + 3; ++i)
        announcer->announce(QStringLiteral("Run %1").arg(i));
    EXPECT_EQ(listening.take().size(), VexlorAnnouncer::kept + 3);
    const QStringList held = announcer->spoken();
    ASSERT_EQ(held.size(), VexlorAnnouncer::kept);
    EXPECT_EQ(held.first(), QStringLiteral("Run 3"));
    EXPECT_EQ(held.last(), QStringLiteral("Run %1").arg(VexlorAnnouncer::kept + 2));
}

TEST_F(DesignWidgetsTest, CompactRowLineLimitsLiftAtAccessibilitySizes)
{
    const QString longText = QStringLiteral("word ").repeated(40).trimmed();
    VexlorCompactRow::Options options;
    options.subtitle = longText;
    options.titleLineLimit = 1;
    options.subtitleLineLimit = 1;
    auto *row = new VexlorCompactRow(longText, options, nullptr);
    Host host(row, 240);
    EXPECT_EQ(row->titleLineCount(), 1);
    EXPECT_EQ(row->subtitleLineCount(), 1);

    // At 1.5 and above: the title unlimited, the subtitle at most 3 lines.
    for (const double scale : {1.5, 2.0}) {
        VexlorTheme::instance().setTextScale(scale);
        UiHarness::flush();
        EXPECT_GT(row->titleLineCount(), 3) << scale;
        EXPECT_EQ(row->subtitleLineCount(), 3) << scale;
        EXPECT_EQ(row->effectiveTitleLineLimit(), std::nullopt);
    }
    VexlorTheme::instance().setTextScale(1.4);
    EXPECT_EQ(row->titleLineCount(), 1);
    EXPECT_EQ(row->subtitleLineCount(), 1);
}

TEST_F(DesignWidgetsTest, RowAccessibleLabelsAndValues)
{
    struct Case {
        const char *what;
        std::function<VexlorCompactRow *()> make;
        QString name, value;
    };
    const QString title = QStringLiteral("Fix login"), subtitle = QStringLiteral("2 hours ago");
    const std::vector<Case> cases = {
        {"compact, no subtitle", [&] { return new VexlorCompactRow(title, std::nullopt, true, false, nullptr); }, title,
         QString()},
        {"compact, subtitle", [&] { return new VexlorCompactRow(title, subtitle, true, false, nullptr); }, title,
         subtitle},
        {"compact, summary",
         [&] {
             VexlorCompactRow::Options o;
             o.subtitle = subtitle;
             o.accessibilitySummary = QStringLiteral("Fix login, running");
             return new VexlorCompactRow(title, o, nullptr);
         },
         QStringLiteral("Fix login, running"), QString()},
        {"list, running only",
         [&] { return new VexlorListRow(title, std::nullopt, VexlorStatusKind::running, false, nullptr); }, title,
         QStringLiteral("Running")},
        {"list, subtitle and status",
         [&] { return new VexlorListRow(title, subtitle, VexlorStatusKind::running, false, nullptr); }, title,
         QStringLiteral("2 hours ago, Running")},
        {"list, warning", [&] { return new VexlorListRow(title, subtitle, VexlorStatusKind::warning, true, nullptr); },
         title, QStringLiteral("2 hours ago, Needs decision")},
        {"list, neither", [&] { return new VexlorListRow(title, std::nullopt, std::nullopt, false, nullptr); }, title,
         QString()},
    };
    for (const Case &c : cases) {
        std::unique_ptr<VexlorCompactRow> row(c.make());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(row.get());
        ASSERT_TRUE(iface) << c.what;
        EXPECT_EQ(iface->role(), QAccessible::Button) << c.what;
        EXPECT_EQ(iface->text(QAccessible::Name), c.name) << c.what;
        EXPECT_EQ(iface->text(QAccessible::Value), c.value) << c.what;
        // One element: the dot, the chevron and the divider are not separate.
        EXPECT_EQ(iface->childCount(), 0) << c.what;
    }
}

TEST_F(DesignWidgetsTest, ListRowStatusChangeKeepsTheTitleInPlace)
{
    auto *row = new VexlorListRow(QStringLiteral("Session"), std::nullopt, VexlorStatusKind::waiting, true, nullptr);
    Host host(row);
    EXPECT_TRUE(row->showsChevron());
    const QRectF before = row->titleRect();
    EXPECT_FALSE(row->dot()->showsSpinner());
    row->setStatus(VexlorStatusKind::running);
    EXPECT_TRUE(row->dot()->showsSpinner());
    EXPECT_EQ(row->titleRect(), before);
    EXPECT_EQ(row->dot()->size(), QSize(10, 10));
    // The dot is hidden from assistive technologies.
    QAccessibleInterface *dot = QAccessible::queryAccessibleInterface(row->dot());
    EXPECT_TRUE(dot->state().invisible);
    UiHarness::shoot(&host.window, QStringLiteral("list-row"));
}

// A row places its views whenever they come or change, not only when it is resized: a trailing
// view shown after the row was laid out (a check mark moving to the chosen row) lands at the row's
// trailing end, centred; one that grows keeps its end there; a leading view shown later sits at
// the leading edge with the title after it; a view hidden again gives its room back. The edges are
// those of the content, inside the band the focus ring takes.
TEST_F(DesignWidgetsTest, ARowPlacesAViewShownOrResizedAfterItsLayout)
{
    constexpr int edge = VexlorLayout::focusRingSpace;
    auto *trailing = new VexlorLabel(QStringLiteral("On"), VexlorTypography::caption);
    auto *leading = new VexlorStatusDot(VexlorStatusKind::idle);
    VexlorCompactRow::Options options;
    options.leading = leading;
    options.trailing = trailing;
    auto *row = new VexlorCompactRow(QStringLiteral("Light"), options, nullptr);
    trailing->hide();
    leading->hide();
    Host host(row);
    ASSERT_GT(row->width(), 200);
    const auto atTrailingEnd = [&] {
        const QRect g = trailing->geometry();
        return g.right() + 1 == row->width() - edge && std::abs(g.center().y() - (row->height() - 1) / 2) <= 1 &&
               g.size() == trailing->sizeHint();
    };
    trailing->show();
    EXPECT_TRUE(atTrailingEnd()) << trailing->geometry().x() << "," << trailing->geometry().y();
    trailing->setText(QStringLiteral("Disabled for now"));
    UiHarness::flush();
    EXPECT_TRUE(atTrailingEnd()) << trailing->geometry().x() << "," << trailing->geometry().y();
    EXPECT_EQ(row->titleRect().right(), trailing->x() - 12);

    leading->show();
    EXPECT_EQ(leading->geometry().left(), edge);
    EXPECT_EQ(leading->size(), leading->sizeHint());
    EXPECT_EQ(row->titleRect().left(), edge + leading->width() + 12);
    leading->hide();
    trailing->hide();
    EXPECT_EQ(row->titleRect().left(), edge);
    EXPECT_EQ(row->titleRect().right(), row->width() - edge);
}

TEST_F(DesignWidgetsTest, AListRowWithoutAStatusHasNoLeadingGap)
{
    // Built without a status, and losing or gaining one later: the title starts at the row's edge
    // exactly while there is no status, and after the dot and the 12-point spacing otherwise (all
    // clear of the focus ring's band).
    constexpr int edge = VexlorLayout::focusRingSpace;
    auto *row = new VexlorListRow(QStringLiteral("Session"), QStringLiteral("Sub"), std::nullopt, true, nullptr);
    Host host(row);
    EXPECT_EQ(row->titleRect().left(), edge);
    row->setStatus(VexlorStatusKind::idle);
    EXPECT_EQ(row->titleRect().left(), edge + row->dot()->sizeHint().width() + 12);
    row->setStatus(std::nullopt);
    EXPECT_EQ(row->titleRect().left(), edge);
}

TEST_F(DesignWidgetsTest, RowRunsItsActionFromAnywhere)
{
    int runs = 0;
    auto *row = new VexlorListRow(QStringLiteral("Session"), QStringLiteral("Sub"), VexlorStatusKind::idle, true,
                                  [&] { ++runs; });
    Host host(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(3, 3)); // on the dot's side
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() - 2));
    QTest::mouseClick(row, Qt::LeftButton, {}, row->chevronRect().center().toPoint());
    EXPECT_EQ(runs, 3);
}

TEST_F(DesignWidgetsTest, FlatSectionWithoutTitleIsOnlyItsContent)
{
    auto *content = new QWidget;
    content->setFixedHeight(40);
    VexlorGroupedContainer grouped(content);
    grouped.resize(200, 40);
    UiHarness::flush();
    EXPECT_EQ(grouped.titleLabel(), nullptr);
    EXPECT_EQ(content->y(), 0);

    auto *titled = new QWidget;
    titled->setFixedHeight(40);
    VexlorFlatSection section(QString(), titled); // an empty title still counts
    ASSERT_NE(section.titleLabel(), nullptr);
}

TEST_F(DesignWidgetsTest, EmptyStateSpacingAndActions)
{
    int primary = 0;
    auto *state = new VexlorEmptyState(
        QStringLiteral("No projects"), QStringLiteral("Add one to start."), QStringLiteral("Add project"),
        [&] { ++primary; }, QStringLiteral("Learn more"), [] {});
    Host host(state, 360);
    ASSERT_TRUE(state->primaryButton());
    ASSERT_TRUE(state->secondaryButton());
    const QRect message = state->messageLabel()->geometry();
    const QRect main = state->primaryButton()->geometry();
    const QRect quiet = state->secondaryButton()->geometry();
    EXPECT_EQ(state->titleLabel()->y(), 32);
    EXPECT_EQ(main.top() - message.bottom() - 1, 16);
    EXPECT_EQ(quiet.top() - main.bottom() - 1, 12);
    EXPECT_EQ(state->height() - quiet.bottom() - 1, 32);
    state->primaryButton()->click();
    EXPECT_EQ(primary, 1);
    UiHarness::shoot(&host.window, QStringLiteral("empty-state"));

    // A title without an action, or an action without a title, shows no button.
    VexlorEmptyState half(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Add"), {}, std::nullopt, [] {});
    EXPECT_EQ(half.primaryButton(), nullptr);
    EXPECT_EQ(half.secondaryButton(), nullptr);
}

TEST_F(DesignWidgetsTest, EmptyStateUpdatesInPlace)
{
    auto *state = new VexlorEmptyState(QStringLiteral("No projects"), QStringLiteral("Add one to start."), std::nullopt,
                                       {}, std::nullopt, {});
    Host host(state, 360);
    const int bare = state->sizeHint().height();

    // An action given later sits where a constructed one would, and takes clicks.
    int first = 0;
    int second = 0;
    state->setTitle(QStringLiteral("No sessions"));
    state->setPrimaryAction(QStringLiteral("New session"), [&] { ++first; });
    UiHarness::flush();
    VexlorPrimaryButton *primary = state->primaryButton();
    ASSERT_TRUE(primary && primary->isVisible());
    EXPECT_EQ(state->titleLabel()->text(), QStringLiteral("No sessions"));
    EXPECT_EQ(primary->geometry().top() - state->messageLabel()->geometry().bottom() - 1, 16);

    // A new title and action keep the same button, and the keyboard focus on it.
    primary->setFocus();
    state->setPrimaryAction(QStringLiteral("Add a Project"), [&] { ++second; });
    UiHarness::flush();
    EXPECT_EQ(state->primaryButton(), primary);
    EXPECT_EQ(host.window.focusWidget(), primary);
    EXPECT_EQ(primary->title(), QStringLiteral("Add a Project"));
    primary->click();
    EXPECT_EQ(std::pair(first, second), std::pair(0, 1));

    // Without an action the button hides and the state is as small as before.
    state->setPrimaryAction(std::nullopt, [] {});
    UiHarness::flush();
    EXPECT_FALSE(primary->isVisible());
    EXPECT_EQ(state->sizeHint().height(), bare);
}

TEST_F(DesignWidgetsTest, InlineErrorUpdatesInPlace)
{
    auto *error = new VexlorInlineError(QStringLiteral("Couldn’t load"), QStringLiteral("timeout"), std::nullopt, {},
                                        std::nullopt, QStringLiteral("inline.retry"));
    Host host(error);
    error->setTitle(QStringLiteral("Couldn’t save"));
    error->setMessage(QStringLiteral("offline"));
    EXPECT_EQ(accessibleText(error, QAccessible::Name), QStringLiteral("Couldn’t save"));
    EXPECT_EQ(vexlorAccessibleValue(error), QStringLiteral("offline"));
    QStringList shown;
    for (VexlorLabel *label : error->findChildren<VexlorLabel *>())
        shown << label->text();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Couldn’t save"), QStringLiteral("offline")}));

    int retries = 0;
    error->setRetry(QStringLiteral("Retry"), [&] { ++retries; });
    UiHarness::flush();
    auto *retry = UiHarness::find<VexlorTextButton>(&host.window, QStringLiteral("inline.retry"));
    ASSERT_TRUE(retry && retry->isVisible());
    retry->click();
    EXPECT_EQ(retries, 1);
    error->setRetry(std::nullopt, {});
    UiHarness::flush();
    EXPECT_FALSE(retry->isVisible());
}

TEST_F(DesignWidgetsTest, LoadingStateCentresItsSpinner)
{
    auto *loading = new VexlorLoadingState(QStringLiteral("Loading projects"));
    loading->setFixedSize(60, 400);
    Host host(loading);
    EXPECT_EQ(loading->spinnerRect().center(), loading->rect().center());
    EXPECT_EQ(accessibleText(loading, QAccessible::Name), QStringLiteral("Loading projects"));
    // It keeps turning under reduce motion (the harness turns reduce motion on).
    EXPECT_TRUE(VexlorTheme::instance().motionClock().isRunning());
}

TEST_F(DesignWidgetsTest, InlineErrorIdentifiersAndRetry)
{
    int retries = 0;
    auto *error = new VexlorInlineError(
        QStringLiteral("Couldn’t load"), QStringLiteral("<b>timeout</b>"), QStringLiteral("Try again"),
        [&] { ++retries; }, QStringLiteral("workspaces.error.banner"), QStringLiteral("workspaces.error.retry"));
    Host host(error);
    EXPECT_EQ(UiHarness::find(&host.window, QStringLiteral("workspaces.error.banner")), error);
    auto *retry = UiHarness::find<VexlorTextButton>(&host.window, QStringLiteral("workspaces.error.retry"));
    ASSERT_TRUE(retry);
    retry->click();
    retry->click();
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(accessibleText(error, QAccessible::Name), QStringLiteral("Couldn’t load"));
    UiHarness::shoot(&host.window, QStringLiteral("inline-error"));

    VexlorInlineError bare(QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("Retry"), {}, std::nullopt,
                           std::nullopt);
    EXPECT_EQ(bare.retryButton(), nullptr);
    EXPECT_TRUE(bare.objectName().isEmpty());
}

TEST_F(DesignWidgetsTest, ScaffoldKeepsSmallContentTopLeadingAndCarriesTheScreenId)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("settings.list"));
    content->setFixedSize(100, 50);
    VexlorScreenScaffold scaffold(QStringLiteral("Settings"), QStringLiteral("S-SETTINGS"), content);
    scaffold.resize(500, 400);
    scaffold.show();
    UiHarness::flush();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 100, 50));
    EXPECT_EQ(scaffold.objectName(), QStringLiteral("S-SETTINGS"));
    EXPECT_EQ(scaffold.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(UiHarness::find(&scaffold, QStringLiteral("settings.list")), content);
}

TEST_F(DesignWidgetsTest, ScaffoldGivesGrowingContentTheWholeScreen)
{
    QWidget *content = vexlorGrowingContent();
    VexlorScreenScaffold scaffold(QStringLiteral("Agents"), QStringLiteral("S-SESSIONS-ALL"), content);
    scaffold.resize(500, 400);
    scaffold.show();
    UiHarness::flush();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 400));
}

TEST_F(DesignWidgetsTest, QuietButtonStartsAtTheLeadingEdge)
{
    const QString title = QStringLiteral("Learn more");
    const qreal titleWidth =
        QFontMetricsF(VexlorTheme::instance().font(VexlorTypography::button)).horizontalAdvance(title);
    std::vector<std::unique_ptr<VexlorTextButton>> buttons;
    buttons.push_back(std::make_unique<VexlorQuietButton>(title, nullptr));
    buttons.push_back(std::make_unique<VexlorSecondaryButton>(title, nullptr));
    buttons.push_back(std::make_unique<VexlorPrimaryButton>(title, nullptr));
    buttons.push_back(std::make_unique<VexlorDestructiveButton>(title, nullptr));
    for (auto &button : buttons) {
        button->resize(300, 44);
        const bool leading = qobject_cast<VexlorQuietButton *>(button.get()) != nullptr;
        // At the leading edge of the content: inside the band the focus ring takes, as a row's title.
        const qreal expectedLeft = leading ? VexlorLayout::focusRingSpace : (300 - titleWidth) / 2;
        EXPECT_NEAR(button->titleRect().left(), expectedLeft, 1.0) << button->metaObject()->className();
    }
}

TEST_F(DesignWidgetsTest, ToggleFlipsAndReportsItsState)
{
    auto *toggle = new VexlorToggle(QStringLiteral("Notifications"));
    Host host(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(toggle);
    EXPECT_TRUE(iface->state().checked);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Notifications"));
    QTest::keyClick(toggle, Qt::Key_Space);
    EXPECT_FALSE(toggle->isChecked());
}

TEST_F(DesignWidgetsTest, Gallery)
{
    // Not an assertion of looks: with VEXLOR_UI_SHOTS set, a page of every view for review.
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new VexlorLabel(QStringLiteral("Section"), VexlorTypography::sectionTitle));
    layout->addWidget(new VexlorPrimaryButton(QStringLiteral("Primary"), nullptr));
    layout->addWidget(new VexlorSecondaryButton(QStringLiteral("Secondary"), nullptr));
    layout->addWidget(new VexlorQuietButton(QStringLiteral("Quiet"), nullptr));
    layout->addWidget(new VexlorDestructiveButton(QStringLiteral("Delete"), nullptr));
    layout->addWidget(new VexlorCompactRow(QStringLiteral("Compact row"), QStringLiteral("Subtitle"), true, true, {}));
    layout->addWidget(
        new VexlorListRow(QStringLiteral("Waiting"), QStringLiteral("Sub"), VexlorStatusKind::waiting, true, {}));
    layout->addWidget(new VexlorListRow(QStringLiteral("Danger"), std::nullopt, VexlorStatusKind::danger, false, {}));
    layout->addWidget(new VexlorSkeletonRows(2));
    auto *chrome = new QWidget;
    auto *row = new QHBoxLayout(chrome);
    row->addWidget(new VexlorChromeButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), {}));
    row->addWidget(new VexlorChromeButton(QStringLiteral("chevron.up.chevron.down"), QStringLiteral("More"), {}));
    row->addWidget(new VexlorToggle(QStringLiteral("On")));
    row->addStretch();
    layout->addWidget(chrome);
    auto *canvas = new VexlorScreenScaffold(QStringLiteral("Gallery"), QStringLiteral("S-GALLERY"), page);
    Host host(canvas, 360);
    EXPECT_EQ(UiHarness::find(&host.window, QStringLiteral("S-GALLERY")), canvas);
    UiHarness::shoot(&host.window, QStringLiteral("gallery"));
}

} // namespace

// A desktop presses the focused button with Return and Enter as with Space, once per press, and
// rows open the same way; a modified Return belongs to someone else (Ctrl+Return sends).
TEST_F(DesignWidgetsTest, ReturnEnterAndSpacePressAFocusedButtonOrRowOnce)
{
    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int clicks;
    };
    const Key keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, 1},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, 1},
        {"Space", Qt::Key_Space, Qt::NoModifier, 1},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, 0},
        {"Shift+Return", Qt::Key_Return, Qt::ShiftModifier, 0},
    };
    const std::function<VexlorButtonBase *()> makers[] = {
        [] { return new VexlorPrimaryButton(QStringLiteral("Create automation"), nullptr); },
        [] { return new VexlorCompactRow(QStringLiteral("Shop"), std::nullopt, true, false, {}); },
        [] { return new VexlorChromeButton(QStringLiteral("chevron.left"), QStringLiteral("Back"), {}); },
    };
    for (const auto &make : makers) {
        for (const Key &key : keys) {
            VexlorButtonBase *button = make();
            SCOPED_TRACE(std::string(button->metaObject()->className()) + " " + key.name);
            Host host(button);
            button->setFocus(Qt::TabFocusReason);
            int clicks = 0;
            QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
            QTest::keyClick(button, key.key, key.modifiers);
            EXPECT_EQ(clicks, key.clicks);
        }
    }
}

// Holding Return down presses once: the key's repeats click nothing more.
TEST_F(DesignWidgetsTest, AHeldReturnPressesOnce)
{
    auto *button = new VexlorPrimaryButton(QStringLiteral("New Agent"), nullptr);
    Host host(button);
    button->setFocus(Qt::TabFocusReason);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    for (const bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(button, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
    EXPECT_EQ(clicks, 1);
}

// In a dialog, Return presses the focused design button and not the dialog's default one; from a
// field, where no button has the focus, it still presses the default.
TEST_F(DesignWidgetsTest, InADialogReturnPressesTheFocusedButtonAndTheDefaultFromAField)
{
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *field = new QLineEdit;
    auto *row = new VexlorCompactRow(QStringLiteral("UTC"), std::nullopt, true, false, {});
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setDefault(true);
    for (QWidget *widget : {static_cast<QWidget *>(field), static_cast<QWidget *>(row), static_cast<QWidget *>(done)})
        layout->addWidget(widget);
    int rowClicks = 0;
    int doneClicks = 0;
    QObject::connect(row, &QAbstractButton::clicked, [&] { ++rowClicks; });
    QObject::connect(done, &QAbstractButton::clicked, [&] { ++doneClicks; });
    dialog.show();
    ASSERT_TRUE(UiHarness::settle([&] { return dialog.isVisible(); }));

    row->setFocus(Qt::TabFocusReason);
    QTest::keyClick(row, Qt::Key_Return);
    EXPECT_EQ(rowClicks, 1);
    EXPECT_EQ(doneClicks, 0);

    field->setFocus(Qt::TabFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(rowClicks, 1);
    EXPECT_EQ(doneClicks, 1);
}
