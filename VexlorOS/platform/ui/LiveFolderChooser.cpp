#include "VexlorOS/platform/ui/LiveFolderChooser.h"

#include <QCoroSignal>
#include <QFileDialog>

namespace vexlor {

QCoro::Task<std::optional<QString>> LiveFolderChooser::chooseFolder(FolderChoiceRequest request)
{
    // open() instead of exec(): the dialog is modal for the user, but the event loop (and every
    // runner's work) keeps going while it is shown.
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(request.message);
    dialog->setLabelText(QFileDialog::Accept, request.confirmTitle);
    dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();

    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return chosen;
}

} // namespace vexlor
