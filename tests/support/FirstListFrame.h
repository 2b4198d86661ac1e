#pragma once

#include "VexlorOS/design/widgets/VexlorVirtualList.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QObject>
#include <QStringList>
#include <QVariantAnimation>

#include <functional>

namespace vexlor::test {

// Whether the list is scrolling with motion right now.
inline bool listScrollsWithMotion(const VexlorVirtualList *list)
{
    const auto *animation = list->findChild<QVariantAnimation *>();
    return animation && animation->state() == QAbstractAnimation::Running;
}

// What a list showed the first time it painted rows: install it on the application before the
// list's window is shown. `list` finds the list, which may not exist yet.
class FirstListFrame : public QObject {
public:
    explicit FirstListFrame(std::function<VexlorVirtualList *()> list) : m_list(std::move(list)) {}

    bool seen = false;
    QStringList visibleKeys;
    int distanceToEnd = -1;
    bool animating = false;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (seen || event->type() != QEvent::Paint)
            return false;
        VexlorVirtualList *shown = m_list();
        if (shown && object == shown->viewport() && !shown->rows().empty()) {
            seen = true;
            visibleKeys = shown->visibleKeys();
            distanceToEnd = shown->distanceToEnd();
            animating = listScrollsWithMotion(shown);
        }
        return false;
    }

private:
    std::function<VexlorVirtualList *()> m_list;
};

} // namespace vexlor::test
