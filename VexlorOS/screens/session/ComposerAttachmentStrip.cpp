#include "VexlorOS/screens/session/ComposerAttachmentStrip.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/screens/session/ComposerControls.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

ComposerAttachmentStrip::ComposerAttachmentStrip(QWidget *parent)
    : VexlorFocusFollowingScrollArea(parent), m_row(new QWidget)
{
    setObjectName(u"composer.attachments"_s);
    setAccessibleName(u"Attachments"_s);
    // A frame around the chips, not a control: its chips' remove buttons are the stops.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(VexlorSpacing::sm);
    layout->addStretch(1);
    setWidget(m_row);
}

void ComposerAttachmentStrip::setAttachments(const std::vector<ComposerPendingAttachment> &attachments)
{
    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    QHash<QString, ComposerAttachmentChip *> chips;
    for (ComposerAttachmentChip *chip : m_row->findChildren<ComposerAttachmentChip *>(Qt::FindDirectChildrenOnly))
        chips.insert(chip->attachmentId(), chip);
    int index = 0;
    int rowHeight = 0;
    for (const ComposerPendingAttachment &attachment : attachments) {
        ComposerAttachmentChip *chip = chips.take(attachment.id);
        if (!chip) {
            QPointer<ComposerAttachmentStrip> self(this);
            const QString id = attachment.id;
            chip = new ComposerAttachmentChip(
                id, attachment.fileName,
                [self, id] {
                    if (!self || !self->onRemove)
                        return;
                    // A copy: the handler may end this strip while it runs.
                    const auto remove = self->onRemove;
                    remove(id);
                },
                m_row);
            chip->setObjectName(u"composer.attachment"_s);
        }
        layout->removeWidget(chip);
        layout->insertWidget(index++, chip);
        rowHeight = std::max(rowHeight, chip->sizeHint().height());
    }
    // A chip may be inside its own remove click: it goes on the next turn, unparented at once so no
    // lookup finds it.
    for (ComposerAttachmentChip *gone : std::as_const(chips)) {
        gone->hide();
        layout->removeWidget(gone);
        gone->setParent(nullptr);
        gone->deleteLater();
    }
    setFixedHeight(rowHeight);
    setVisible(!attachments.empty());
    placeInTabOrder();
}

// A chip made after the composer joins the end of the window's Tab order, after the field and the
// bottom bar below it. The chips' stops go, in the order the chips are drawn, just before the
// first stop after the strip (the prompt field), where they stand on screen.
void ComposerAttachmentStrip::placeInTabOrder()
{
    const auto isStop = [](const QWidget *w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); };
    QList<QWidget *> stops;
    auto *layout = static_cast<QHBoxLayout *>(m_row->layout());
    // A chip's stops by what it holds: an earlier placing took them out of the chain behind it.
    for (int i = 0; i < layout->count(); ++i)
        if (auto *chip = qobject_cast<ComposerAttachmentChip *>(layout->itemAt(i)->widget()))
            for (QWidget *w : chip->findChildren<QWidget *>())
                if (isStop(w))
                    stops.append(w);
    if (stops.isEmpty())
        return;
    // The stop that follows the strip, and the one before the strip, outside it.
    QWidget *after = nextInFocusChain();
    while (after != this && (isAncestorOf(after) || !isStop(after)))
        after = after->nextInFocusChain();
    QWidget *before = previousInFocusChain();
    while (before != this && (isAncestorOf(before) || !isStop(before)))
        before = before->previousInFocusChain();
    if (before == this || after == this)
        return; // the chips are the only stops of their window
    QWidget::setTabOrder(before, stops.front());
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1], stops[i]);
    QWidget::setTabOrder(stops.back(), after);
}

} // namespace vexlor

#include "moc_ComposerAttachmentStrip.cpp"
