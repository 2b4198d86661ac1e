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
}

} // namespace vexlor

#include "moc_ComposerAttachmentStrip.cpp"
