/*
 * Shows a folder dialog and lets a coroutine wait for the answer without blocking the event loop.
 * chooseFolder() sets up the dialog, firstChosenPath() opens it and awaits the future from
 * dialogAnswer(), and the path or no value comes back.
 */
#include "VexlorOS/platform/ui/LiveFolderChooser.h"

#include <QCoroFuture>
#include <QFileDialog>
#include <QFuture>
#include <QPromise>

#include <memory>

namespace vexlor {

QFuture<int> dialogAnswer(QDialog *dialog)
{
    auto promise = std::make_shared<QPromise<int>>();
    promise->start();
    QFuture<int> answer = promise->future();
    // Both signals below can arrive for one dialog, first `finished` and later `destroyed`. The
    // first one settles the promise and the second is ignored.
    const auto settle = [promise](int result) {
        if (promise->future().isFinished())
            return;
        promise->addResult(result);
        promise->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, settle);
    // A dialog deleted while open, for instance along with its parent, counts as rejected;
    // otherwise the waiting coroutine would never resume.
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(QDialog::Rejected); });
    return answer;
}

QCoro::Task<std::optional<QString>> firstChosenPath(QFileDialog *chooser)
{
    // open() instead of exec(): the dialog is modal for the user, but the event loop (and every
    // runner's work) keeps going while it is shown.
    QPointer<QFileDialog> dialog = chooser;
    // The dialog has to outlive its closing, because its selection is read after the await. It is
    // released with deleteLater() at the end.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QFuture<int> answer = dialogAnswer(dialog.data());
    dialog->open();

    const int result = co_await answer;
    // The pointer is null if the dialog was destroyed during the wait.
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<QString>> LiveFolderChooser::chooseFolder(FolderChoiceRequest request)
{
    auto *dialog = new QFileDialog(m_parent.data());
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowTitle(request.message);
    dialog->setLabelText(QFileDialog::Accept, request.confirmTitle);
    QCoro::Task<std::optional<QString>> chosen = firstChosenPath(dialog);
    co_return co_await std::move(chosen);
}

} // namespace vexlor
