#include "VexlorOS/design/widgets/VexlorComposerShell.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace vexlor {

namespace {

// One horizontal and one vertical running-sum pass of a box blur over the alpha channel.
void boxBlurAlpha(QImage &image, int radius)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<int> line(size_t(std::max(w, h)));
    int *const values = line.data();
    // The pixels are reached through pointers stepped along a row or a column, not a scan line, an
    // element or a pixel asked for each time (each asking checks the image or the vector, a call of
    // its own in a debug build): a composer's first paint blurs some hundred thousand pixels six
    // times, in the window's first frame.
    uchar *const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const int window = 2 * radius + 1;
    // `count` lines of `length` pixels: a horizontal pass goes along rows, a pixel apart; a
    // vertical one along columns, a row apart.
    const auto pass = [&](int length, int count, qsizetype lineStep, qsizetype pixelStep) {
        for (int j = 0; j < count; ++j) {
            uchar *const start = bits + j * lineStep;
            const uchar *from = start;
            for (int i = 0; i < length; ++i, from += pixelStep)
                values[i] = *from;
            int sum = 0;
            for (int i = 0; i <= radius && i < length; ++i)
                sum += values[i];
            uchar *to = start;
            for (int i = 0; i < length; ++i, to += pixelStep) {
                *to = uchar(sum / window);
                if (i + radius + 1 < length)
                    sum += values[i + radius + 1];
                if (i - radius >= 0)
                    sum -= values[i - radius];
            }
        }
    };
    pass(w, h, stride, 1);
    pass(h, w, 1, stride);
}

// The layer the shell's shadow is drawn on: under the shell and its siblings, in their parent.
class ComposerShadowLayer : public QWidget {
public:
    ComposerShadowLayer(VexlorComposerShell *shell, QWidget *parent) : QWidget(parent), m_shell(shell)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // A drawing, nothing to read.
        setProperty("vexlorAccessibleKind", QStringLiteral("hidden"));
        // Under the parent's other children, which it may reach under (a status line close above).
        lower();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_shell)
            return;
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), m_shell->shadow(size(), devicePixelRatioF()));
    }

private:
    QPointer<VexlorComposerShell> m_shell;
};

} // namespace

VexlorComposerShell::VexlorComposerShell(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    if (parent)
        m_shadowLayer = new ComposerShadowLayer(this, parent);
    placeShadow();
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

VexlorComposerShell::~VexlorComposerShell()
{
    delete m_shadowLayer.data();
}

bool VexlorComposerShell::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        if (!parentWidget()) {
            delete m_shadowLayer.data();
        } else if (!m_shadowLayer) {
            m_shadowLayer = new ComposerShadowLayer(this, parentWidget());
        } else {
            m_shadowLayer->setParent(parentWidget());
            m_shadowLayer->lower();
        }
        placeShadow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        placeShadow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void VexlorComposerShell::placeShadow()
{
    if (!m_shadowLayer)
        return;
    m_shadowLayer->setGeometry(geometry().adjusted(-shadowBlur, -shadowBlur, shadowBlur, shadowBlur));
    // Shown with the shell: hidden only where the shell itself is; its parent's visibility it shares.
    m_shadowLayer->setVisible(!isHidden());
}

void VexlorComposerShell::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    update();
}

double VexlorComposerShell::outlineOpacity() const
{
    if (VexlorTheme::instance().increasedContrast())
        return 0.9;
    return m_focused ? 0.75 : 0.55;
}

const QImage &VexlorComposerShell::shadow(QSize layerSize, qreal dpr)
{
    const QSize pixels = (QSizeF(layerSize) * dpr).toSize();
    if (m_shadow.size() == pixels && qFuzzyCompare(m_shadow.devicePixelRatio(), dpr))
        return m_shadow;
    ++m_shadowRenders;
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(std::lround(255 * shadowOpacity))));
        painter.drawRoundedRect(
            QRectF(QPointF(0, 0), QSizeF(layerSize)).adjusted(shadowBlur, shadowBlur, -shadowBlur, -shadowBlur),
            VexlorRadius::md, VexlorRadius::md);
    }
    // Three box passes come close to a gaussian whose reach is the blur radius.
    const int radius = std::max(1, int(std::lround(shadowBlur * dpr / 3.0)));
    for (int i = 0; i < 3; ++i)
        boxBlurAlpha(alpha, radius);
    m_shadow = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_shadow.fill(Qt::transparent);
    {
        QPainter painter(&m_shadow);
        painter.drawImage(0, 0, alpha);
    }
    m_shadow.setDevicePixelRatio(dpr);
    return m_shadow;
}

void VexlorComposerShell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VexlorTheme &theme = VexlorTheme::instance();
    QPainterPath surface;
    surface.addRoundedRect(QRectF(surfaceRect()).adjusted(0.5, 0.5, -0.5, -0.5), VexlorRadius::md, VexlorRadius::md);
    painter.fillPath(surface, theme.color(VexlorColorTokens::surfaceRaised));
    painter.strokePath(surface, QPen(theme.color(VexlorColorTokens::separator, outlineOpacity()), 1.0));
}

} // namespace vexlor

#include "moc_VexlorComposerShell.cpp"
