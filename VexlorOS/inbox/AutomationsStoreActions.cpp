// Saving the draft, the row actions, draft validation and the texts of failed saves.

#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/platform/async/Settled.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The error texts of the row actions. Those for loading, opening and saving are public members of
// the store.
const QString textUpdateEnabledFailed = u"Could not update enabled state"_s;
const QString textDuplicateFailed = u"Duplicate failed"_s;
const QString textDeleteFailed = u"Delete failed"_s;
const QString textRunFailed = u"Run failed"_s;

bool isBlank(const QString &text)
{
    // A null text and one made up of spaces or line breaks both count as blank.
    return text.trimmed().isEmpty();
}

} // namespace

void AutomationsStore::validateDraft(const AutomationEditorDraft &draft)
{
    // The order of the checks decides which text appears: a new draft with neither project nor
    // name reports the project. A draft with an id skips this check, since the project is needed
    // just for creating.
    if (!draft.id && isBlank(draft.workspaceId))
        throw AutomationsStoreError::invalid(u"Open Automations from a project to create one."_s);
    if (isBlank(draft.name))
        throw AutomationsStoreError::invalid(u"Name is required"_s);
    if (isBlank(draft.prompt))
        throw AutomationsStoreError::invalid(u"Prompt is required"_s);
    if (!AutomationScheduleSummary::isValidCron(draft.cron))
        throw AutomationsStoreError::invalid(u"Invalid cron expression"_s);
    if (!AutomationScheduleSummary::isValidTimeZone(draft.timeZone))
        throw AutomationsStoreError::invalid(u"Invalid time zone"_s);
}

// Maps the error's code to a text. Some codes have a fixed text, others prefer the message sent
// with the error and use their own text when that message is blank.
QString AutomationsStore::saveErrorMessage(const VexlorAPIError &error)
{
    const QString message = error.message.trimmed();
    const auto messageOr = [&message](const QString &fallback) { return message.isEmpty() ? fallback : message; };
    const QString &code = error.code;
    // The fixed text replaces whatever message came with the error.
    if (code == u"workspace_unavailable")
        return u"This project isn't available. Open Automations from a project, then try again."_s;
    if (code == u"model_auth" || code == u"unauthorized_model")
        return messageOr(u"Sign in with Vexlor in Settings to use this model."_s);
    if (code == u"model_unavailable")
        return messageOr(u"That model isn't available. Pick another or use default."_s);
    if (code == u"invalid_request")
        return messageOr(u"Check the schedule, time zone, and fields, then try again."_s);
    // A conflict whose message does not mention idempotency falls through to the last line: "Name
    // taken" is shown as it is, and a blank message becomes the general save text.
    if ((code == u"conflict" || code == u"idempotency_conflict") &&
        message.contains(u"idempotency"_s, Qt::CaseInsensitive))
        return u"Save already went through. Go back and open the automation from the list."_s;
    return messageOr(textSaveFailed);
}

QCoro::Task<bool> AutomationsStore::save()
{
    // The test and the setter below run without a suspension between them, so a second call on the
    // GUI thread finds the flag set and returns. Every later exit with a live store must clear the
    // flag, or saving stays blocked.
    if (m_isSaving)
        co_return false;
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    setIsSaving(true);
    setErrorMessage(std::nullopt);

    // What a failure shows: the text, and whether it is also announced.
    std::optional<QString> failure;
    bool announceFailure = false;
    try {
        // Throws into the handlers below before anything is sent, so an invalid draft makes no
        // request.
        validateDraft(m_draft);
        if (!m_draft.id) {
            const AutomationListItem created = co_await service->create(m_draft);
            if (!self)
                co_return false;
            // The draft is read again after the request, so edits made in the meantime are kept
            // and just the id is added. With the id in place, the next save updates this
            // automation instead of creating a second one.
            AutomationEditorDraft draft = m_draft;
            draft.id = created.id;
            setDraft(std::move(draft));
            announce(u"Automation created"_s);
        } else {
            // The saved automation in the answer is not used; the reload below brings the list up
            // to date.
            co_await service->update(m_draft);
            if (!self)
                co_return false;
            announce(u"Automation saved"_s);
        }
    } catch (const AutomationsStoreError &error) {
        // A draft that fails validation has a text of its own, which is also announced. A notFound
        // error carries no text, so it gets the general one and is not announced.
        announceFailure = error.kind() == AutomationsStoreError::Kind::invalid;
        failure = announceFailure ? error.message() : textSaveFailed;
    } catch (const VexlorAPIError &error) {
        failure = saveErrorMessage(error);
        announceFailure = true;
    } catch (...) {
        failure = textSaveFailed;
    }
    // A request can fail after the store is gone. The handlers above use just locals and static
    // members, so one test here is enough for all of them.
    if (!self)
        co_return false;
    if (failure) {
        setErrorMessage(failure);
        if (announceFailure)
            announce(*failure);
        setIsSaving(false);
        co_return false;
    }
    // The saving flag stays set during the reload. If the reload fails, its own error text
    // appears, but the result is still true because the draft was saved.
    co_await load();
    if (!self)
        co_return false;
    setIsSaving(false);
    co_return true;
}

QCoro::Task<> AutomationsStore::setEnabled(AutomationListItem item)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    // The item is the caller's copy, so the new state is the opposite of what the caller saw: an
    // item with enabled true sends false and is announced as disabled.
    const Settled<AutomationListItem> done = co_await settle(service->setEnabled(item.id, !item.enabled));
    if (!self)
        co_return;
    // On failure the list is not reloaded and keeps its present content.
    if (done.failure) {
        setErrorMessage(textUpdateEnabledFailed);
        co_return;
    }
    announce(item.enabled ? u"Automation disabled"_s : u"Automation enabled"_s);
    co_await load();
}

QCoro::Task<> AutomationsStore::duplicate(AutomationListItem item)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    const Settled<AutomationListItem> copy = co_await settle(service->duplicate(item.id));
    if (!self)
        co_return;
    // The value itself is tested because the announcement needs the name of the copy.
    if (!copy.value) {
        setErrorMessage(textDuplicateFailed);
        co_return;
    }
    announce(u"Duplicated as disabled copy "_s + copy.value->name);
    co_await load();
}

QCoro::Task<> AutomationsStore::deleteAutomation(AutomationListItem item)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    // Deleting answers no value, so failure is the one thing to test here.
    const Settled<void> done = co_await settle(service->deleteAutomation(item.id));
    if (!self)
        co_return;
    if (done.failure) {
        setErrorMessage(textDeleteFailed);
        co_return;
    }
    announce(u"Automation deleted"_s);
    co_await load();
}

QCoro::Task<> AutomationsStore::runNow(AutomationListItem item)
{
    QPointer<AutomationsStore> self(this);
    const std::shared_ptr<AutomationsServing> service = m_service;
    const Settled<AutomationRunItem> started = co_await settle(service->runNow(item.id));
    if (!self)
        co_return;
    const std::optional<AutomationRunItem> &run = started.value;
    if (!run) {
        setErrorMessage(textRunFailed);
        co_return;
    }
    // A skipped run is a successful answer, not an error: its reason is announced, and a missing
    // reason is read as overlap.
    if (run->isSkipped())
        announce(AutomationStatusCopy::skipReasonLabel(run->skipReason.value_or(AutomationSkipReason::overlap)));
    else
        announce(u"Automation run started"_s);

    // Compared after the run request has ended, so it reflects the automation open in the editor
    // by then. A new draft has no id and does not match.
    if (m_draft.id == item.id) {
        Settled<std::vector<AutomationRunItem>> runs = co_await settle(service->listRuns(item.id));
        if (!self)
            co_return;
        if (!runs.value) {
            setErrorMessage(textRunFailed);
            co_return;
        }
        setRuns(std::move(*runs.value));
    }
    co_await load();
}

} // namespace vexlor
