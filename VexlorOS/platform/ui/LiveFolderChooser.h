#pragma once

#include "VexlorOS/platform/FolderChoosing.h"

#include <QPointer>
#include <QWidget>

namespace vexlor {

// The folder chooser of the running application: a QFileDialog in directory mode, window-modal
// over `parent` (application-modal when there is none).
class LiveFolderChooser : public FolderChoosing {
public:
    explicit LiveFolderChooser(QWidget *parent = nullptr) : m_parent(parent) {}

    QCoro::Task<std::optional<QString>> chooseFolder(FolderChoiceRequest request) override;

private:
    QPointer<QWidget> m_parent;
};

} // namespace vexlor
