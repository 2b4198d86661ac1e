#include "VexlorOS/design/widgets/VexlorSheet.h"

#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorScrim.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace vexlor {

namespace {
constexpr int headerTitlePixels = 14;
constexpr int closeFrame = 24;
constexpr int edge = 1;
constexpr int closeSymbolPixels = 12;

// The divider under the header, at half opacity.
class HeaderDivider : public VexlorHairlineDivider {
public:
    using VexlorHairlineDivider::VexlorHairlineDivider;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(0.5);
        VexlorPainting::hairline(painter, rect());
    }
};
} // namespace

VexlorSheet::VexlorSheet(const QString &title, QWidget *content, QWidget *parent)
    : QDialog(parent), m_content(content),
      m_close(new VexlorChromeButton(QStringLiteral("xmark"), QStringLiteral("Close"), nullptr)),
      m_cancel(new VexlorQuietButton(QString(), nullptr)), m_done(new VexlorQuietButton(QString(), nullptr)),
      m_scrim(new VexlorDialogScrim(this, QStringLiteral("sheet.scrim")))
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(boundedText(title, TextLines::one));
    resize(m_frame);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_close->setLook({.frame = QSize(closeFrame, closeFrame),
                      .symbolPixels = closeSymbolPixels,
                      .color = VexlorColorTokens::textSecondary});
    auto *titleLabel = new VexlorLabel(title);
    titleLabel->setFixedFont(headerTitlePixels, VexlorFontWeight::semibold);
    titleLabel->setLineLimit(1);
    m_close->setAction([this] { reject(); });
    m_cancel->setAction([this] { reject(); });
    m_done->setAction([this] {
        if (m_onDone)
            m_onDone();
        accept();
    });
    for (VexlorQuietButton *button : {m_cancel, m_done}) {
        button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        button->hide();
    }

    auto *header = new QHBoxLayout;
    // The sheet's 1-point edge counts in the header's 16 × 12 of padding.
    header->setContentsMargins(VexlorSpacing::lg - edge, VexlorSpacing::md - edge, VexlorSpacing::lg - edge,
                               VexlorSpacing::md);
    header->setSpacing(VexlorSpacing::sm);
    header->addWidget(titleLabel, 1, Qt::AlignVCenter);
    header->addWidget(m_cancel);
    header->addWidget(m_done);
    header->addWidget(m_close, 0, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    // The edge stays in view around the content.
    layout->setContentsMargins(edge, edge, edge, edge);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(new HeaderDivider);
    // The control the content gave the focus as it was made (the edit sheet's text) keeps it in
    // the sheet: moving the content into the sheet's window drops the focus it had in its own, and
    // the sheet would open on its first control (Close) instead.
    const QPointer<QWidget> focused = content->focusWidget();
    // Content that does not scroll by itself scrolls in the sheet, which may be shorter than it.
    QScrollArea *page = qobject_cast<QAbstractScrollArea *>(content) ? nullptr : vexlorScrollArea(content);
    if (page)
        page->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(page ? page : content, 1);
    if (focused && isAncestorOf(focused))
        focused->setFocus(Qt::OtherFocusReason);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

void VexlorSheet::setCancelTitle(const std::optional<QString> &title)
{
    m_cancel->setTitle(title.value_or(QString()));
    m_cancel->setVisible(title.has_value());
    showCloseOnlyAlone();
}

void VexlorSheet::setDone(const std::optional<QString> &title, std::function<void()> onDone)
{
    m_done->setTitle(title.value_or(QString()));
    m_done->setVisible(title.has_value());
    m_onDone = std::move(onDone);
    showCloseOnlyAlone();
}

void VexlorSheet::showCloseOnlyAlone()
{
    // A sheet dismisses through one control: its own Cancel or Done where it has one, the Close
    // mark otherwise. Escape dismisses it either way.
    m_close->setVisible(m_cancel->isHidden() && m_done->isHidden());
}

void VexlorSheet::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const VexlorTheme &theme = VexlorTheme::instance();
    painter.fillRect(event->rect(), theme.color(VexlorColorTokens::canvas));
    // Its own edge: without a window manager's frame the sheet would merge into the window behind.
    painter.setPen(QPen(theme.color(VexlorColorTokens::border), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

QWidget *VexlorSheet::scrim() const
{
    return m_scrim->scrim();
}

void VexlorSheet::setFrame(QSize size, Sizing sizing)
{
    m_frame = size;
    m_wanted = size;
    m_sizing = sizing;
    fitWindow(false);
}

void VexlorSheet::setVisible(bool visible)
{
    // Sized before the dialog places itself over its window, which it does as it shows.
    if (visible && !isVisible()) {
        QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
        if (window != m_window) {
            if (m_window)
                m_window->removeEventFilter(this);
            m_window = window;
            if (window)
                window->installEventFilter(this);
        }
        fitWindow(false);
    }
    QDialog::setVisible(visible);
}

bool VexlorSheet::focusNextPrevChild(bool next)
{
    // A control disabled or hidden under the focus hands it on inside the sheet.
    return vexlorCarryFocusOn(this) || QDialog::focusNextPrevChild(next);
}

bool VexlorSheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize && isVisible())
        fitWindow(true);
    return QDialog::eventFilter(watched, event);
}

void VexlorSheet::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Resized by the user (its size grip): that size is kept, as far as the window holds it. A
    // size fitting set, arriving now or confirmed later by the window system, is not a choice.
    if (m_sizing == Sizing::resizable && !m_fitting && isVisible() && event->size() != m_fittedSize)
        m_wanted = event->size();
}

void VexlorSheet::fitWindow(bool recentre)
{
    const QSize room = m_window ? m_window->size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const QScopedValueRollback fitting(m_fitting, true);
    if (m_sizing == Sizing::fixed) {
        m_fittedSize = m_frame.boundedTo(room);
        setFixedSize(m_fittedSize);
    } else {
        // Even a sheet that asks for a minimum (a large one) fits its window, and has that minimum
        // back once the window holds it. Each way on its own: the layout may give a least width to
        // a sheet whose maker asked only for a least height.
        const QSize least = minimumSize();
        if (least.width() != m_fittedMinimum.width())
            m_ownMinimum.setWidth(least.width());
        if (least.height() != m_fittedMinimum.height())
            m_ownMinimum.setHeight(least.height());
        m_fittedMinimum = m_ownMinimum.boundedTo(room);
        setMinimumSize(m_fittedMinimum);
        setMaximumSize(room);
        m_fittedSize = m_wanted.boundedTo(room).expandedTo(m_fittedMinimum);
        resize(m_fittedSize);
    }
    if (recentre && m_window)
        adjustPosition(m_window);
}

SheetBinding::SheetBinding(QWidget *host, Factory factory, std::function<void()> clear, QObject *parent)
    : QObject(parent ? parent : host), m_host(host), m_factory(std::move(factory)), m_clear(std::move(clear))
{
}

SheetBinding::~SheetBinding()
{
    if (m_dialog) {
        disconnect(m_dialog, nullptr, this, nullptr);
        m_dialog->deleteLater();
    }
}

void SheetBinding::sync(bool present)
{
    if (present) {
        if (m_dialog || !m_host || !m_factory)
            return;
        m_closingFromState = false;
        m_dialog = m_factory(m_host);
        if (!m_dialog)
            return;
        connect(m_dialog, &QDialog::finished, this, &SheetBinding::onFinished);
        m_dialog->open();
        return;
    }
    if (!m_dialog)
        return;
    // Usually finished at once; an alert whose button action cleared the state finishes right
    // after that action instead, and the mark waits for it.
    m_closingFromState = true;
    m_dialog->reject();
}

void SheetBinding::onFinished()
{
    QDialog *finished = m_dialog;
    m_dialog = nullptr;
    if (finished)
        finished->deleteLater();
    // Dismissed by the user (or Done): the state follows. Closed because the state was cleared:
    // nothing more to do.
    if (!std::exchange(m_closingFromState, false) && m_clear)
        m_clear();
}

} // namespace vexlor

#include "moc_VexlorSheet.cpp"
