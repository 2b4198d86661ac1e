#include "VexlorOS/screens/session/SessionInfoView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/model/Enumerations.h"
#include "VexlorOS/navigation/AppScreenID.h"
#include "VexlorOS/platform/async/IntervalWait.h"
#include "VexlorOS/screen_context/DetachedAction.h"
#include "VexlorOS/screens/session/SessionScreensLogging.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The copy button: caption text in the accent colour, leading, 4 points above and below, and at
// least the 44-point hit target.
constexpr VexlorButtonStyle copyButtonStyle{VexlorColorToken::accent,
                                            VexlorTypography::caption,
                                            VexlorButtonStyle::Surface::none,
                                            VexlorSpacing::xs,
                                            Qt::AlignLeft,
                                            VexlorPressStyle::primaryPress,
                                            true};

const QString textCopy = u"Copy"_s;
const QString textCopied = u"Copied"_s;
const QString textCopyLabel = u"Copy session ID"_s;

} // namespace

SessionIdLabel::SessionIdLabel(const QString &text, QWidget *parent)
    : VexlorLabel(text, VexlorTypography::body, VexlorColorTokens::textPrimary, parent)
{
    // A Tab stop like any text the user can select: Tab, then Ctrl+A and Ctrl+C, copies the id as a
    // click and Ctrl+C do. The ring has room of its own around the text, as a leading text button
    // keeps it (the id lines up with "Copy" below it).
    setFocusPolicy(Qt::StrongFocus);
    const int ring = VexlorLayout::focusRingSpace;
    setContentsMargins(ring, ring, ring, ring);
    setLineLimit(lineLimit);
    setCursor(Qt::IBeamCursor);
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { fit(contentsRect().width()); });
}

void SessionIdLabel::fit(int width)
{
    if (width <= 0)
        return;
    const QFont body = VexlorTheme::instance().font(VexlorTypography::body);
    const int basePixels = body.pixelSize() > 0 ? body.pixelSize() : int(std::lround(body.pointSizeF()));
    // The largest size from full down to 80 %, in steps of 5 %, at which the whole id fits in three
    // lines; below that the id stays at 80 % and the third line is elided.
    double chosen = minimumScale;
    for (double scale = 1.0; scale >= minimumScale - 1e-9; scale -= 0.05) {
        QFont font = body;
        font.setPixelSize(std::max(1, int(std::lround(basePixels * scale))));
        if (VexlorText::lineCount(text(), font, width, std::nullopt) <= lineLimit) {
            chosen = scale;
            break;
        }
    }
    if (std::abs(chosen - m_scale) < 1e-9)
        return;
    m_scale = chosen;
    if (chosen >= 1.0 - 1e-9)
        setFontToken(VexlorTypography::body);
    else
        setFixedFont(std::max(1, int(std::lround(basePixels * chosen))), VexlorFontWeight::regular);
}

void SessionIdLabel::resizeEvent(QResizeEvent *event)
{
    VexlorLabel::resizeEvent(event);
    fit(contentsRect().width());
}

void SessionIdLabel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    if (m_selected) {
        const QRect area = contentsRect();
        // One line is highlighted as far as its text goes; wrapped lines fill the width.
        const int textWidth = visibleLineCount() == 1
                                  ? std::min(area.width(), QFontMetrics(currentFont()).horizontalAdvance(text()) + 1)
                                  : area.width();
        painter.fillRect(QRect(area.topLeft(), QSize(textWidth, area.height())), palette().color(QPalette::Highlight));
    }
    VexlorPainting::focusRing(painter, QRectF(rect()), VexlorRadius::sm, hasFocus() && m_keyboardFocus);
    painter.end();
    VexlorLabel::paintEvent(event);
}

void SessionIdLabel::focusInEvent(QFocusEvent *event)
{
    // The ring marks where the keyboard moved to, as on the buttons; a click shows the selection
    // instead. Focus that comes back from a menu or another window shows as it did before it left.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        m_keyboardFocus =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    VexlorLabel::focusInEvent(event);
    update();
}

void SessionIdLabel::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    setSelected(true);
    event->accept();
}

void SessionIdLabel::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        setSelected(true);
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        if (m_selected)
            QGuiApplication::clipboard()->setText(text());
        return;
    }
    if (event->key() == Qt::Key_Escape && m_selected) {
        setSelected(false);
        return;
    }
    VexlorLabel::keyPressEvent(event);
}

void SessionIdLabel::focusOutEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        setSelected(false);
        m_keyboardFocus = false;
    }
    VexlorLabel::focusOutEvent(event);
    update();
}

void SessionIdLabel::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

SessionInfoView::SessionInfoView(QString sessionId, SessionScreenTimers timers, QWidget *parent)
    : VexlorScreenScaffold(u"Session info"_s, toRaw(AppScreenID::sessionInfo), vexlorGrowingContent(), parent),
      m_sessionId(std::move(sessionId)), m_timers(std::move(timers))
{
    QWidget *column = content();
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *outer = new QVBoxLayout(column);
    outer->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::sm, VexlorSpacing::lg, 0);
    outer->setSpacing(VexlorSpacing::lg);

    auto *sectionBody = new QWidget;
    auto *stack = new QVBoxLayout(sectionBody);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(VexlorSpacing::sm);

    m_idLabel = new SessionIdLabel(m_sessionId);
    m_idLabel->setObjectName(u"sessionInfo.id"_s);
    stack->addWidget(m_idLabel);

    m_copyButton = new VexlorTextButton(textCopy, {}, copyButtonStyle);
    m_copyButton->setObjectName(u"sessionInfo.copy"_s);
    m_copyButton->setAccessibleName(textCopyLabel);
    QPointer<SessionInfoView> self(this);
    connect(m_copyButton, &QAbstractButton::clicked, this, [self] {
        if (self)
            self->copySessionId();
    });
    stack->addWidget(m_copyButton);

    m_copiedLine = new VexlorLabel(textCopied, VexlorTypography::caption, VexlorColorTokens::success);
    m_copiedLine->setObjectName(u"sessionInfo.copied"_s);
    m_copiedLine->hide();
    stack->addWidget(m_copiedLine);

    outer->addWidget(new VexlorFlatSection(u"Session ID"_s, sectionBody));
    outer->addStretch(1);
    // The screen opens on its action; the id before it is one Shift+Tab away.
    setVexlorFirstControl(this, m_copyButton);
}

SessionInfoView::~SessionInfoView()
{
    m_confirmations.cancel();
}

void SessionInfoView::copySessionId()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_sessionId);
    setCopied(true);
    // Each copy runs its own confirmation task; none restarts another, so the confirmation ends one
    // interval after the first copy.
    runAction(
        endConfirmation(QPointer<SessionInfoView>(this), m_timers.wait, m_timers.copiedConfirmation, m_confirmations),
        lcSessionScreens(), "a session screen action");
}

QCoro::Task<> SessionInfoView::endConfirmation(QPointer<SessionInfoView> view, SessionScreenTimers::Wait wait,
                                               std::chrono::milliseconds interval, CancelToken token)
{
    co_await waitOut(std::move(wait), interval, token);
    // A screen that went away meanwhile has nothing left to reset.
    if (view)
        view->setCopied(false);
}

void SessionInfoView::setCopied(bool copied)
{
    if (copied == m_copied)
        return;
    m_copied = copied;
    m_copyButton->setTitle(copied ? textCopied : textCopy);
    m_copyButton->setAccessibleName(copied ? textCopied : textCopyLabel);
    m_copiedLine->setVisible(copied);
}

} // namespace vexlor

#include "moc_SessionInfoView.cpp"
