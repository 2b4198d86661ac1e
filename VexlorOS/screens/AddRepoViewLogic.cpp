/*
 * Derives the texts and visibility flags of the add-a-project screen from the store, computing
 * each answer anew and keeping nothing between calls. Three inputs decide: whether a workspace is
 * being attached to, the UI step, and the flow state. Attach mode is tested before the step
 * wherever a title, flag, message or headline depends on it, so the path choice and blank form
 * never apply while attaching. The headline, message and accessibility value share that precedence
 * and so describe the same situation.
 */
#include "VexlorOS/screens/AddRepoViewLogic.h"

#include "VexlorOS/projects/AddRepoFlow.h"
#include "VexlorOS/projects/AddRepoStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using State = AddRepoFlowState;

// In these two states the blank form and the back control are withheld, even though the UI step
// may still be localCreate.
bool busy(State state)
{
    return state == State::connecting || state == State::ready;
}

} // namespace

bool AddRepoViewLogic::attachMode(const AddRepoStore &store)
{
    return store.attachWorkspaceId.has_value();
}

QString AddRepoViewLogic::screenTitle(const AddRepoStore &store)
{
    return attachMode(store) ? u"Attach repository"_s : u"Add a Project"_s;
}

bool AddRepoViewLogic::showsBlankForm(const AddRepoStore &store)
{
    return !attachMode(store) && store.uiStep() == AddRepoUIStep::localCreate && !busy(store.flowState());
}

bool AddRepoViewLogic::showsBack(const AddRepoStore &store)
{
    return !attachMode(store) && store.uiStep() != AddRepoUIStep::pathChoice && !busy(store.flowState());
}

// The two first steps show the header whatever the flow state, but a busy state ends the blank
// form's claim. At step localCreate, connecting therefore hides the header, while ready shows it
// through the last condition.
bool AddRepoViewLogic::showsStateHeader(const AddRepoStore &store)
{
    const bool choosing = !attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice;
    return choosing || showsBlankForm(store) ||
           (store.flowState() != State::connecting && store.flowState() != State::writeDenied);
}

std::optional<QString> AddRepoViewLogic::stateHeadline(const AddRepoStore &store)
{
    const State state = store.flowState();
    if ((!attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice) || showsBlankForm(store))
        return std::nullopt;
    // Must precede the switch, which gives repoList no headline outside attach mode.
    if (attachMode(store) && state == State::repoList)
        return u"Select a repository to attach"_s;
    switch (state) {
    case State::disconnected:
    case State::repoList:
    case State::connecting:
    case State::noRepos:
    case State::writeDenied:
        return std::nullopt;
    default:
        break;
    }
    const QString text = vexlor::headline(state);
    // A headline equal to the screen title would only repeat it, so it is dropped.
    if (text == screenTitle(store))
        return std::nullopt;
    return text;
}

QString AddRepoViewLogic::stateMessage(const AddRepoStore &store)
{
    const State state = store.flowState();
    // An empty list counts as a failed search only when a query is set; without one, repoList
    // keeps its ordinary selection message.
    const bool noMatches = state == State::repoList && store.hasSearchQuery() && store.repos().empty();
    const QString noMatchText = u"No repositories matched that search. Clear search or try another name."_s;
    const auto &connected = store.connectedWorkspace();
    // The step checks come before the flow state because a first step has its own text whatever
    // that state is. States without a special text here fall through to the shared message.
    if (!attachMode(store)) {
        if (store.uiStep() == AddRepoUIStep::pathChoice)
            return u"Choose a local project or connect one from GitHub."_s;
        if (showsBlankForm(store))
            return u"Name the project, then create it in the cloud."_s;
        if (state == State::ready && connected)
            return connected->displayName + u" is ready."_s;
        if (state == State::noRepos)
            return u"Refresh after granting repositories on GitHub."_s;
        if (noMatches)
            return noMatchText;
        if (state == State::repoList)
            return u"Select a GitHub repository to connect."_s;
        return vexlor::message(state);
    }
    if (state == State::disconnected)
        return u"Authorize the GitHub App to attach a repository to this project. No tokens to paste."_s;
    if (noMatches)
        return noMatchText;
    if (state == State::repoList)
        return u"Choose an authorized repository to attach. This does not open a code browser."_s;
    // With a connected workspace named Demo this gives "Demo now has a repository attached.";
    // without one, the next check supplies a text that needs no name.
    if (state == State::ready && connected)
        return connected->displayName + u" now has a repository attached."_s;
    if (state == State::ready)
        return u"Repository attached."_s;
    if (state == State::noRepos)
        return u"Grant repositories to this installation on GitHub, then refresh."_s;
    return vexlor::message(state);
}

QString AddRepoViewLogic::stateAccessibilityValue(const AddRepoStore &store)
{
    if (!attachMode(store) && store.uiStep() == AddRepoUIStep::pathChoice)
        return u"Choose path"_s;
    if (showsBlankForm(store))
        return u"Local project"_s;
    return vexlor::title(store.flowState());
}

QString AddRepoViewLogic::connectingLabel(const AddRepoStore &store)
{
    // A connected workspace is the furthest stage, so it wins over the other two. After that, a
    // typed name is enough to mean project creation, even when the step is not localCreate.
    if (store.connectedWorkspace())
        return u"Starting first task"_s;
    if (store.uiStep() == AddRepoUIStep::localCreate || !isBlankText(store.blankName()))
        return u"Creating project"_s;
    return u"Connecting repository"_s;
}

} // namespace vexlor
