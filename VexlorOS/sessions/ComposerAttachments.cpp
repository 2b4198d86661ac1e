/*
 * Holds the images for the next prompt and turns waiting ones into uploaded ones. Changes to the
 * list are made on a copy and go through setList, which stores the result and signals the change.
 * Uploading is a coroutine that reads a snapshot, collects its results aside and merges them into
 * the current list at the end. The file also makes JPEG names and the texts for images that could
 * not be attached.
 */
#include "VexlorOS/sessions/ComposerAttachments.h"

#include "VexlorOS/model/SetIfChanged.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

std::vector<QString> ComposerAttachments::ids() const
{
    std::vector<QString> out;
    for (const ComposerPendingAttachment &attachment : m_list)
        out.push_back(attachment.id);
    return out;
}

void ComposerAttachments::setList(std::vector<ComposerPendingAttachment> list)
{
    setIfChanged(m_list, std::move(list), this, &ComposerAttachments::changed);
}

void ComposerAttachments::append(ComposerPendingAttachment attachment)
{
    std::vector<ComposerPendingAttachment> list = m_list;
    list.push_back(std::move(attachment));
    setList(std::move(list));
}

void ComposerAttachments::remove(const QString &id)
{
    // Edited as a copy, since setList needs the old list intact to compare with the new one.
    std::vector<ComposerPendingAttachment> list = m_list;
    std::erase_if(list, [&](const ComposerPendingAttachment &a) { return a.id == id; });
    setList(std::move(list));
}

void ComposerAttachments::removeSent(const std::vector<QString> &sentIds)
{
    std::vector<ComposerPendingAttachment> remaining;
    for (const ComposerPendingAttachment &attachment : m_list)
        if (std::find(sentIds.begin(), sentIds.end(), attachment.id) == sentIds.end())
            remaining.push_back(attachment);
    setList(std::move(remaining));
}

void ComposerAttachments::clear()
{
    setList({});
}

QCoro::Task<bool> ComposerAttachments::uploadPending(std::shared_ptr<ComposerTransporting> transport, QString sessionId)
{
    // The object may be destroyed while an upload is awaited, so members are touched after a wait
    // only once this pointer is checked.
    QPointer<ComposerAttachments> self(this);
    // A copy, because the list can be changed during a wait, which would invalidate iterators into
    // it.
    const std::vector<ComposerPendingAttachment> pass = m_list;
    // Local id to uploaded attachment. Recorded only once the whole pass has succeeded.
    std::vector<std::pair<QString, ComposerPendingAttachment>> uploaded;
    for (const ComposerPendingAttachment &attachment : pass) {
        if (!attachment.pendingUpload)
            continue;
        // A failure thrown here leaves the coroutine before the list is touched. The key is made
        // anew for each upload.
        const AttachmentUploadResponse response =
            co_await transport->uploadAttachment(sessionId, *attachment.pendingUpload, attachment.fileName,
                                                 attachment.mimeType, u"composer-upload-"_s + composerUUIDText());
        if (!self)
            co_return false;
        // The server's id replaces the local one, and the empty pendingUpload makes a later pass
        // skip this attachment.
        uploaded.emplace_back(attachment.id,
                              ComposerPendingAttachment{response.id, attachment.fileName, attachment.mimeType,
                                                        attachment.previewJPEG, std::nullopt});
    }
    if (uploaded.empty())
        co_return true;
    // Replaced in the list as it stands now, which keeps an image attached during the pass.
    std::vector<ComposerPendingAttachment> next = m_list;
    // Matching by local id also means that an image removed during the pass is not brought back.
    for (ComposerPendingAttachment &attachment : next) {
        const auto done = std::find_if(uploaded.begin(), uploaded.end(),
                                       [&](const auto &entry) { return entry.first == attachment.id; });
        if (done != uploaded.end())
            attachment = done->second;
    }
    setList(std::move(next));
    co_return true;
}

QString ComposerAttachments::jpegFileName(const QString &fileName)
{
    const QString lower = fileName.toLower();
    if (lower.endsWith(u".jpg"_s) || lower.endsWith(u".jpeg"_s))
        return fileName;
    const qsizetype componentStart = fileName.lastIndexOf(QLatin1Char('/')) + 1;
    // The dot must lie past the start of the last path component: in "a.b/photo" the start is 4
    // and the dot 1, so the result is "a.b/photo.jpg"; ".hidden" has both at 0 and becomes
    // ".hidden.jpg".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension.
    const QString base = dot > componentStart ? fileName.left(dot) : fileName;
    return base + u".jpg"_s;
}

std::optional<QString> ComposerAttachments::unattachedText(bool visionModel, const QStringList &unreadable,
                                                           const QStringList &tooLarge)
{
    // Comes before the lists are looked at, so the hint is returned even when both are empty.
    if (!visionModel)
        return textPickVisionModel;
    const auto quoted = [](const QStringList &names) {
        QStringList out;
        for (const QString &name : names)
            out.append(u"\u201C"_s + name + u"\u201D"_s);
        return out.join(u", "_s);
    };
    QStringList sentences;
    if (!unreadable.isEmpty())
        sentences.append(textImagesUnreadable.arg(quoted(unreadable)));
    if (!tooLarge.isEmpty())
        sentences.append(textImagesTooLarge.arg(quoted(tooLarge)));
    if (sentences.isEmpty())
        return std::nullopt;
    return sentences.join(u' ');
}

} // namespace vexlor

#include "moc_ComposerAttachments.cpp"
