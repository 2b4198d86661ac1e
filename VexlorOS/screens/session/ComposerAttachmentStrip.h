#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/sessions/ComposerTypes.h"

#include <QScrollArea>

#include <functional>
#include <vector>

namespace vexlor {

// The row of chips over the prompt, one per image that goes with the next prompt. Hidden while
// there is none. The chips are kept by attachment, so removing one leaves the focus on another.
class ComposerAttachmentStrip : public VexlorFocusFollowingScrollArea {
    Q_OBJECT

public:
    explicit ComposerAttachmentStrip(QWidget *parent = nullptr);

    // Shows these attachments in this order.
    void setAttachments(const std::vector<ComposerPendingAttachment> &attachments);

    // A chip's remove button, with the chip's attachment id.
    std::function<void(const QString &id)> onRemove;

private:
    void placeInTabOrder();

    QWidget *m_row;
};

} // namespace vexlor
