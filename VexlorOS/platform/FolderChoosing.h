#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace vexlor {

// What the folder chooser shows. It always picks exactly one existing folder (never files) and
// lets the user create a new folder on the way.
struct FolderChoiceRequest {
    QString message;      // the explanation shown with the chooser
    QString confirmTitle; // the title of the confirming button
    bool operator==(const FolderChoiceRequest &) const = default;
};

// Lets the user pick a folder on this computer. The live chooser is a window-modal file dialog;
// tests inject a fake. Awaiting keeps the event loop running: no nested loop spins meanwhile.
class FolderChoosing {
public:
    virtual ~FolderChoosing() = default;
    // The absolute path of the chosen folder, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseFolder(FolderChoiceRequest request) = 0;
};

} // namespace vexlor
