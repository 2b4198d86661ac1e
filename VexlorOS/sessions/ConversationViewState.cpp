/*
 * Fills the header of an open conversation from a session and words where it runs; both runtime
 * texts hang on isLocal(), so an absent runtime reads as "Cloud".
 */
#include "VexlorOS/sessions/ConversationViewState.h"

#include "VexlorOS/model/AccessibleText.h"

using namespace Qt::StringLiterals;

namespace vexlor {

ConversationChromeModel::ConversationChromeModel(const Session &session)
    : sessionId(session.id), title(session.title ? boundedTrimmedText(*session.title) : QString()), status(session),
      modelDisplayName(session.model.modelID), workspaceId(session.workspaceId), runtime(session.runtime)
{
    // Checked after boundedTrimmedText, so a missing title and one it leaves empty share this
    // fallback.
    if (title.isEmpty())
        title = u"New session"_s;
}

QString ConversationChromeModel::runtimeLabel() const
{
    return isLocal() ? u"This Computer"_s : u"Cloud"_s;
}

QString ConversationChromeModel::runtimeSymbolName() const
{
    return isLocal() ? u"desktopcomputer"_s : u"cloud"_s;
}

} // namespace vexlor
