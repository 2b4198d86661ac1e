#include "VexlorOS/sessions/ConversationViewState.h"

using namespace Qt::StringLiterals;

namespace vexlor {

QString ConversationChromeModel::runtimeLabel() const
{
    return isLocal() ? u"This Mac"_s : u"Cloud"_s;
}

QString ConversationChromeModel::runtimeSymbolName() const
{
    return isLocal() ? u"desktopcomputer"_s : u"cloud"_s;
}

} // namespace vexlor
