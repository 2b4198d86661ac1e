/*
 * Draws a search box around a frameless line edit: the outer widget paints the surface, border or
 * focus ring and the magnifying glass, while the line edit holds the text and the keyboard focus.
 * The edit drives the rest: its text changes are passed on, Return runs the callback, and a focus
 * change repaints the box. The icon takes its size from a theme font, so a change of text scale
 * resets the edit's font and the margins together.
 */
#include "VexlorOS/design/widgets/VexlorSearchField.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace vexlor {

VexlorSearchField::VexlorSearchField(const QString &text, const QString &prompt, bool showsLeadingIcon,
                                     const std::optional<QString> &accessibilityID, std::function<void()> onSubmit,
                                     QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_showsLeadingIcon(showsLeadingIcon),
      m_onSubmit(std::move(onSubmit))
{
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_edit);
    m_edit->setFrame(false);
    m_edit->setText(text);
    m_edit->setPlaceholderText(prompt);
    m_edit->setAccessibleName(prompt);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setFont(VexlorTheme::instance().font(VexlorTypography::message));
    vexlorShowSurfaceThrough(m_edit);
    setVexlorId(m_edit, accessibilityID);
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);
    setProperty("vexlorAccessibleKind", QStringLiteral("focusFrame"));
    // Connected after the initial text is set, so building the box emits no textChanged.
    connect(m_edit, &QLineEdit::textChanged, this, &VexlorSearchField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, [this] {
        if (m_onSubmit)
            m_onSubmit();
    });
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::textScale) {
            m_edit->setFont(VexlorTheme::instance().font(VexlorTypography::message));
            updateMargins();
        }
        update();
    });
    updateMargins();
}

QString VexlorSearchField::text() const
{
    return m_edit->text();
}

void VexlorSearchField::setText(const QString &text)
{
    // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, so
    // writing back what the user has just typed must not reach it. A different text does emit
    // textChanged, through the connection made in the constructor.
    if (text != m_edit->text())
        m_edit->setText(text);
}

int VexlorSearchField::iconPixels() const
{
    return VexlorTheme::instance().font(VexlorTypography::Icon::inline_).pixelSize();
}

void VexlorSearchField::updateMargins()
{
    // With the icon, the left margin holds padding, icon and gap: a 16-pixel icon gives 12 + 16 +
    // 8 = 36, with 12 on the other sides. Without it all four are 8.
    const int pad = m_showsLeadingIcon ? VexlorSpacing::md : VexlorSpacing::sm;
    const int leading = m_showsLeadingIcon ? iconPixels() + iconSpacing : 0;
    layout()->setContentsMargins(pad + leading, pad, pad, pad);
}

QRect VexlorSearchField::iconRect() const
{
    if (!m_showsLeadingIcon)
        return {};
    const int side = iconPixels();
    return {VexlorSpacing::md, m_edit->geometry().center().y() - side / 2, side, side};
}

bool VexlorSearchField::eventFilter(QObject *watched, QEvent *event)
{
    // The focus proxy hands the focus to the edit, so the box learns of it only through this
    // filter.
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_focused = event->type() == QEvent::FocusIn;
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void VexlorSearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool increased = VexlorTheme::instance().increasedContrast();
    // Focused: no border, the focus ring in its place.
    VexlorPainting::roundedBox(painter, rect(), VexlorRadius::control, VexlorContrast::fillSubtle(increased),
                               VexlorContrast::border(increased), m_focused ? 0.0 : 1.0);
    VexlorPainting::focusRing(painter, rect(), VexlorRadius::control, m_focused, VexlorContrast::fillSubtle(increased));
    if (m_showsLeadingIcon)
        VexlorPainting::symbol(painter, iconRect(), QStringLiteral("magnifyingglass"), iconPixels(),
                               VexlorColorTokens::textTertiary);
}

} // namespace vexlor

#include "moc_VexlorSearchField.cpp"
