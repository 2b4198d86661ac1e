/*
 * Turns catalog entries into menu options and decides from the draft, session status, phase and
 * gate what the primary button does. The functions keep no state between calls, so a caller passes
 * in the current values each time. The blank test is shared: the button rule and the Return key
 * check both use it, so they agree on what counts as an empty draft.
 */
#include "VexlorOS/sessions/ComposerTypes.h"

#include "VexlorOS/model/JSONReaders.h"

#include <QUuid>

namespace vexlor {

namespace {

// The Boolean under `key`, or nothing when the key is missing or holds another JSON kind.
std::optional<bool> boolMember(const JSONObject &object, const QString &key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->second.asBool())
        return std::nullopt;
    return *it->second.asBool();
}

} // namespace

bool ComposerModelOption::entrySupportsVision(const CatalogEntry &entry)
{
    if (!entry.capabilities || entry.capabilities->empty())
        return false;
    // The first key that holds a Boolean decides, even when it is false: "vision": false with
    // "image": true gives false. A "vision" of another JSON kind is passed over and "image" is
    // asked.
    if (const auto vision = boolMember(*entry.capabilities, QStringLiteral("vision")))
        return *vision;
    if (const auto image = boolMember(*entry.capabilities, QStringLiteral("image")))
        return *image;
    return false;
}

std::optional<ComposerModelOption> ComposerModelOption::fromEntry(const CatalogEntry &entry)
{
    if (!entry.selectable)
        return std::nullopt;
    ComposerModelOption option;
    option.providerID = entry.providerID;
    option.modelID = entry.modelID;
    option.displayName = entry.displayName;
    option.deprecated = entry.deprecated.value_or(false);
    option.supportsVision = entrySupportsVision(entry);
    if (entry.variants) {
        for (const JSONObject &element : *entry.variants) {
            // An element adds one variant at most: "id" wins over "variant", and an element with
            // neither is skipped. Order and duplicates are kept.
            if (auto id = json::optionalStringAt(element, QStringLiteral("id")))
                option.variants.push_back(std::move(*id));
            else if (auto variant = json::optionalStringAt(element, QStringLiteral("variant")))
                option.variants.push_back(std::move(*variant));
        }
    }
    return option;
}

namespace ComposerActionPolicy {

bool isBlank(const QString &draft)
{
    return draft.trimmed().isEmpty();
}

ComposerPrimaryAction primaryAction(const QString &draft, const std::optional<SessionStatusPresentation> &status,
                                    const ComposerUIPhase &phase, ConversationInteractionGate gate)
{
    // Tested before everything else, so a request in flight disables stop as well as send.
    if (phase.isBusy())
        return ComposerPrimaryAction::disabled;
    // Handled before the terminal and gate checks, so an interruptible session can still be
    // stopped while the gate is not open.
    if (isBlank(draft))
        // Attached images alone never make a prompt.
        return status && status->isInterruptible ? ComposerPrimaryAction::stop : ComposerPrimaryAction::disabled;
    if (status && status->isTerminal)
        return ComposerPrimaryAction::disabled;
    if (gate != ConversationInteractionGate::open)
        return ComposerPrimaryAction::disabled;
    // An offline or failed phase still sends: that is the retry.
    return ComposerPrimaryAction::send;
}

} // namespace ComposerActionPolicy

namespace ComposerDraftEdit {

bool isReturnSubmit(const QString &previous, const QString &current)
{
    // From "hi" to "hi\n" the size goes from 2 to 3 and passes; a pasted "x\n" makes it 4 and
    // fails.
    if (current.size() != previous.size() + 1 || !current.endsWith(QLatin1Char('\n')))
        return false;
    // Rules out an edit that also changed earlier text, such as "hi" becoming "ho\n".
    if (!current.startsWith(previous))
        return false;
    return !ComposerActionPolicy::isBlank(previous);
}

} // namespace ComposerDraftEdit

QString composerUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace vexlor
