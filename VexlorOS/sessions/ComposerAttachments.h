#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/sessions/ComposerTransport.h"
#include "VexlorOS/sessions/ComposerTypes.h"
#endif

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The images that go with the composer's next prompt. An image attached before there is a
// session waits here with its bytes and is uploaded by the send once the session exists.
// Lives on the GUI thread, owned by its ComposerStore.
class ComposerAttachments : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    static inline const QString textPickVisionModel = QStringLiteral("Pick a vision model to attach images.");
    static inline const QString textImagesNeedVisionModel =
        QStringLiteral("This model doesn't support images. Choose another model or remove attachments.");
    static inline const QString textSwitchedAwayFromVision =
        QStringLiteral("This model doesn’t support images. Remove attachments or pick a vision model.");
    // Images that could not be attached: "Couldn't attach “a.heic”, “b.tiff” — not an image this app
    // can read." and "Couldn't attach “c.png” — larger than 20 MB."
    static inline const QString textImagesUnreadable =
        QStringLiteral("Couldn't attach %1 — not an image this app can read.");
    static inline const QString textImagesTooLarge = QStringLiteral("Couldn't attach %1 — larger than 20 MB.");

    const std::vector<ComposerPendingAttachment> &list() const { return m_list; }
    bool isEmpty() const { return m_list.empty(); }
    std::vector<QString> ids() const;

    void append(ComposerPendingAttachment attachment);
    // Drops every attachment with this id.
    void remove(const QString &id);
    // Drops the attachments that went with a prompt; one attached meanwhile stays.
    void removeSent(const std::vector<QString> &sentIds);
    void clear();

    // Uploads every image still waiting for its upload to `sessionId`. Returns false when this
    // list went away meanwhile; throws the failure of an upload, which leaves every image waiting
    // so that a retry uploads them all again under new keys.
    QCoro::Task<bool> uploadPending(std::shared_ptr<ComposerTransporting> transport, QString sessionId);

    // Every attachment travels as JPEG, so its name says so: "Photo.PNG" becomes "Photo.jpg",
    // while a name that already ends in ".jpg" or ".jpeg" (in any letter case) stays.
    static QString jpegFileName(const QString &fileName);
    // What the user is told about picked or dropped images that never reached this list, by file
    // name: those that are no image this build can decode and those over the size limit; nothing
    // when there are none. Without a vision model the hint to choose one comes first, as an attach
    // would give it.
    static std::optional<QString> unattachedText(bool visionModel, const QStringList &unreadable,
                                                 const QStringList &tooLarge);

Q_SIGNALS:
    void changed();

private:
    void setList(std::vector<ComposerPendingAttachment> list);

    std::vector<ComposerPendingAttachment> m_list;
};

} // namespace vexlor
