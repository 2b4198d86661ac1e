/*
 * Builds the small parts that the screens here share: top-aligned columns, theme-coloured symbols,
 * size policies and the project chooser sheet. A column pairs a plain widget with a box layout
 * that overrides how Qt sizes top-aligned layouts; callers reach that layout again through
 * columnLayout() to add their parts. Widgets come back as raw pointers, and those made without a
 * parent belong to the caller until a layout or container adopts them.
 */
#include "VexlorOS/screens/ProjectScreensKit.h"

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <algorithm>

#include <QFrame>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Draws one symbol in a square whose side is the pixel size of its font token. It keeps the tokens
// rather than resolved values, so size and colour are looked up again when the theme changes.
class SymbolView : public QWidget {
public:
    SymbolView(const QString &name, VexlorFontToken font, VexlorColor color)
        : m_name(name), m_font(font), m_color(color)
    {
        setProperty("vexlorAccessibleKind", u"hidden"_s);
        installVexlorAccessibility();
        const int side = pixels();
        setFixedSize(side, side);
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] {
            const int px = pixels();
            setFixedSize(px, px);
            update();
        });
    }

    QSize sizeHint() const override { return {pixels(), pixels()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QColor color = VexlorTheme::instance().color(m_color);
        // The device pixel ratio goes along with the logical size, so that the pixmap can match
        // the screen's real resolution.
        painter.drawPixmap(rect(), VexlorSymbol::pixmap(m_name, pixels(), color, devicePixelRatioF()));
    }

private:
    int pixels() const { return VexlorTheme::instance().font(m_font).pixelSize(); }

    QString m_name;
    VexlorFontToken m_font;
    VexlorColor m_color;
};

// A column always as wide as its widget: a top-aligned box layout is otherwise clamped to its
// items' maximum width, so a column of natural-width buttons would squeeze its texts.
class ColumnLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    Qt::Orientations expandingDirections() const override
    {
        return QVBoxLayout::expandingDirections() | Qt::Horizontal;
    }
    QSize maximumSize() const override
    {
        QSize size = QVBoxLayout::maximumSize();
        size.setWidth(QWIDGETSIZE_MAX);
        return size;
    }
    // Qt sizes a top-aligned layout from its hint and only ever shrinks it for height-for-width, so
    // text wrapped onto more lines than the hint assumes was clipped: the items get the height they
    // need at this width, and the rest stays empty below.
    void setGeometry(const QRect &rect) override
    {
        const Qt::Alignment alignment = this->alignment();
        // Only a top-aligned column with wrapping content and nothing that stretches vertically
        // needs the correction; the others take Qt's own path.
        if (!(alignment & Qt::AlignTop) || !hasHeightForWidth() ||
            (QVBoxLayout::expandingDirections() & Qt::Vertical)) {
            QVBoxLayout::setGeometry(rect);
            return;
        }
        QRect top = rect;
        // With 500 available and 320 needed at this width the items get 320; with only 200
        // available they get 200.
        top.setHeight(std::min(rect.height(), heightForWidth(rect.width())));
        // While an alignment is set, the base class would shrink the rectangle again from its size
        // hint, so it is lifted for this one call and then restored.
        setAlignment(Qt::Alignment());
        QVBoxLayout::setGeometry(top);
        setAlignment(alignment);
    }
};

} // namespace

void clearColumn(QWidget *column)
{
    // findChildren() returns its own list, so unparenting children inside the loop does not
    // disturb the iteration.
    for (QWidget *child : column->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

QWidget *vexlorSymbolView(const QString &name, VexlorFontToken font, VexlorColor color)
{
    return new SymbolView(name, font, color);
}

QWidget *vexlorColumn(int spacing, QMargins margins, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new ColumnLayout(column);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    layout->setAlignment(Qt::AlignTop);
    return column;
}

QVBoxLayout *columnLayout(QWidget *column)
{
    // Null when the widget has no layout or one of another kind, so pass only widgets made by
    // vexlorColumn().
    return qobject_cast<QVBoxLayout *>(column->layout());
}

QWidget *vexlorNaturalWidth(QWidget *button)
{
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

QWidget *vexlorExpanding(QWidget *widget)
{
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return widget;
}

QDialog *vexlorProjectChooserSheet(QWidget *rows, QWidget *host)
{
    auto *sheet = new VexlorSheet(QStringLiteral("Choose project"), vexlorScrollArea(rows), host);
    sheet->setCancelTitle(QStringLiteral("Cancel"));
    // Six tenths of the window's height, but at least 300: a window 900 high gives 540, one 400
    // high gives 300 rather than 240. Without a host the sheet keeps its own default frame.
    if (QWidget *window = host ? host->window() : nullptr)
        sheet->setFrame({VexlorSheet::defaultWidth, std::max(300, window->height() * 6 / 10)},
                        VexlorSheet::Sizing::resizable);
    sheet->setSizeGripEnabled(true);
    return sheet;
}

bool isBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace vexlor
