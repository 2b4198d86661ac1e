#pragma once

#include "VexlorOS/model/ContextTypes.h"
#include "VexlorOS/model/Enumeration.h"
#include "VexlorOS/sessions/ConversationV2Content.h"
#include "VexlorOS/sessions/SessionStatusPresentation.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// How an admitted prompt reaches its session: steered into the running turn (which the send
// interrupts first) or queued until the agent is free.
VEXLOR_ENUM(ComposerDeliveryMode, steer, "steer", queue, "queue")

// What the composer's primary button does now.
enum class ComposerPrimaryAction { send, stop, disabled };

// What the composer is doing. Only `retryableError` carries a text, the one shown to the user.
struct ComposerUIPhase {
    enum class Kind { idle, admitting, interrupting, offline, retryableError };

    Kind kind = Kind::idle;
    QString text; // retryableError only

    static ComposerUIPhase idle() { return {Kind::idle, {}}; }
    static ComposerUIPhase admitting() { return {Kind::admitting, {}}; }
    static ComposerUIPhase interrupting() { return {Kind::interrupting, {}}; }
    static ComposerUIPhase offline() { return {Kind::offline, {}}; }
    static ComposerUIPhase retryableError(QString text) { return {Kind::retryableError, std::move(text)}; }

    // A request of the composer is in flight; the send entry points wait for it to end.
    bool isBusy() const { return kind == Kind::admitting || kind == Kind::interrupting; }
    bool operator==(const ComposerUIPhase &) const = default;
};

// One image attached to the next prompt. Until it is uploaded its id is "local-" + a UUID and
// `pendingUpload` holds the bytes still to send; afterwards the id is the server's.
struct ComposerPendingAttachment {
    QString id;
    QString fileName;
    QString mimeType;
    std::optional<QByteArray> previewJPEG;
    std::optional<QByteArray> pendingUpload;

    bool operator==(const ComposerPendingAttachment &) const = default;
};

// One entry of the model menu, made from a selectable catalog entry.
struct ComposerModelOption {
    QString providerID;
    QString modelID;
    QString displayName;
    bool deprecated = false;
    bool supportsVision = false;
    std::vector<QString> variants;

    // Provider and model joined by ":"; the variants are not part of it.
    QString id() const { return providerID + QLatin1Char(':') + modelID; }
    bool operator==(const ComposerModelOption &) const = default;

    // The option for a catalog entry, or nothing when the entry cannot be chosen.
    static std::optional<ComposerModelOption> fromEntry(const CatalogEntry &entry);
    // Whether the entry's capabilities say it takes images ("vision" first, then "image").
    static bool entrySupportsVision(const CatalogEntry &entry);
};

// The rule behind the composer's primary button.
namespace ComposerActionPolicy {
// Blank means nothing left after trimming white space and line breaks at both ends.
bool isBlank(const QString &draft);
ComposerPrimaryAction primaryAction(const QString &draft, const std::optional<SessionStatusPresentation> &status,
                                    const ComposerUIPhase &phase, ConversationInteractionGate gate);
} // namespace ComposerActionPolicy

// Recognises a Return key press in the prompt field from the change it makes to the text.
namespace ComposerDraftEdit {
// True when `current` is a non-blank `previous` followed by exactly one "\n".
bool isReturnSubmit(const QString &previous, const QString &current);
} // namespace ComposerDraftEdit

// A fresh random UUID in its 36-character upper-case text form: draft identities, local
// attachment ids and the keys that must never repeat.
QString composerUUIDText();

} // namespace vexlor
