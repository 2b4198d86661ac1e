#pragma once

#include <QString>

#include <optional>

namespace vexlor {

class AddRepoStore;

// What the add-a-project screen shows, derived from its store without widgets.
namespace AddRepoViewLogic {

// Opened for an existing project: the screen attaches a repository to it.
bool attachMode(const AddRepoStore &store);
// The texts of the state header and the connecting section, from the store as it stands.
QString screenTitle(const AddRepoStore &store);
bool showsBlankForm(const AddRepoStore &store);
bool showsBack(const AddRepoStore &store);
bool showsStateHeader(const AddRepoStore &store);
std::optional<QString> stateHeadline(const AddRepoStore &store);
QString stateMessage(const AddRepoStore &store);
QString stateAccessibilityValue(const AddRepoStore &store);
QString connectingLabel(const AddRepoStore &store);

} // namespace AddRepoViewLogic

} // namespace vexlor
