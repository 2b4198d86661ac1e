#pragma once

#include "VexlorOS/platform/FolderChoosing.h"

#include <QFuture>
#include <QPointer>
#include <QWidget>

class QDialog;
class QFileDialog;

namespace vexlor {

// The answer of a dialog opened with `open()`, or a rejection when the dialog goes (with its parent
// window) before it answered: a wait on its own `finished` signal would then never end.
QFuture<int> dialogAnswer(QDialog *dialog);

// Opens a configured file dialog with `open()`, window-modal over its parent (application-modal
// without one), and gives the first chosen path, or nothing when it was cancelled or went away.
// The dialog is deleted afterwards.
QCoro::Task<std::optional<QString>> firstChosenPath(QFileDialog *dialog);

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
