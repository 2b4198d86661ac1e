/*
 * Fetches the model list through the transport and keeps the options, the model in use and its
 * display name up to date. The public load() swaps in a fresh cancel token and hands over to the
 * private one, which publishes the options and then either names the model in use or, if there is
 * none and the caller asked for it, settles on a default. Session and start-mode choices write the
 * same current model, so a load that resumes later finds them and leaves them in place.
 */
#include "VexlorOS/sessions/ComposerModelMenu.h"

#include "VexlorOS/client/CredentialStoreError.h"
#include "VexlorOS/client/VexlorAPIError.h"
#include "VexlorOS/model/SetIfChanged.h"
#include "VexlorOS/platform/async/Settled.h"
#include "VexlorOS/sessions/ComposerErrorText.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace vexlor {

ComposerModelMenu::ComposerModelMenu(std::shared_ptr<ComposerTransporting> transport, QObject *parent)
    : QObject(parent), m_transport(std::move(transport))
{
}

ComposerModelMenu::~ComposerModelMenu()
{
    // Aborts the menu requests in flight; nothing of them is published.
    m_loadToken.cancel();
}

void ComposerModelMenu::setOptions(std::vector<ComposerModelOption> options)
{
    setIfChanged(m_options, std::move(options), this, &ComposerModelMenu::optionsChanged);
}

void ComposerModelMenu::setCurrentModel(const std::optional<ModelRef> &model)
{
    setIfChanged(m_currentModel, model, this, &ComposerModelMenu::currentModelChanged);
}

void ComposerModelMenu::setCurrentModelDisplayName(const QString &name)
{
    setIfChanged(m_currentModelDisplayName, name, this, &ComposerModelMenu::currentModelDisplayNameChanged);
}

void ComposerModelMenu::showSessionModel(const ModelRef &model)
{
    setCurrentModel(model);
    setCurrentModelDisplayName(model.modelID);
}

void ComposerModelMenu::chooseBeforeStart(const ModelRef &model, const QString &displayName)
{
    // Setting the current model as well as the pending one keeps a load still under way from
    // putting the account default over this choice.
    m_pendingStartModel = model;
    setCurrentModel(model);
    setCurrentModelDisplayName(displayName);
}

std::optional<ModelRef> ComposerModelMenu::startSwitchFor(const ModelRef &sessionModel) const
{
    // The choice is only read here and stays pending until startSwitchDone(), so asking again
    // after a failed switch gives the same answer.
    if (!m_pendingStartModel || (m_pendingStartModel->modelID == sessionModel.modelID &&
                                 m_pendingStartModel->providerID == sessionModel.providerID))
        return std::nullopt;
    return m_pendingStartModel;
}

// The pointer leads into m_options and is good only until setOptions() replaces the list; null
// means the model is not on the menu.
const ComposerModelOption *ComposerModelMenu::optionMatching(const ModelRef &model) const
{
    for (const ComposerModelOption &option : m_options)
        if (option.providerID == model.providerID && option.modelID == model.modelID)
            return &option;
    return nullptr;
}

bool ComposerModelMenu::currentModelSupportsVision() const
{
    if (!m_currentModel)
        return false;
    // An empty menu means no images: the model's abilities are unknown until the menu loads.
    const ComposerModelOption *option = optionMatching(*m_currentModel);
    return option && option->supportsVision;
}

QCoro::Task<> ComposerModelMenu::load(bool takeAccountDefault, std::function<void(const QString &)> showFootnote)
{
    // The old token is cancelled before it is replaced. The other way round, the new load would
    // start out cancelled and the old one would run on and publish.
    m_loadToken.cancel();
    m_loadToken = CancelToken();
    QCoro::Task<> loading = load(m_loadToken, takeAccountDefault, std::move(showFootnote));
    co_await std::move(loading);
}

QCoro::Task<> ComposerModelMenu::load(CancelToken token, bool takeAccountDefault,
                                      std::function<void(const QString &)> showFootnote)
{
    // The menu can be destroyed while the coroutine waits. The pointer then turns null, and it is
    // checked after each wait before a member is touched; the token is the coroutine's own copy,
    // so it can still be read.
    QPointer<ComposerModelMenu> self(this);
    // The transport stays alive for the whole call even if this menu goes meanwhile.
    const std::shared_ptr<ComposerTransporting> transport = m_transport;
    const Settled<std::vector<CatalogEntry>> entries = co_await settle([&] { return transport->listModels(token); });
    if (!self || token.isCancelled())
        co_return;
    if (const std::exception_ptr &failure = entries.failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const VexlorAPIError &error) {
            if (error.code == u"unauthorized_model"_s) {
                showFootnote(textSignInForModels);
                // A missing sign-in or key empties the menu, which also makes
                // currentModelSupportsVision() false. Other failures leave the options of an
                // earlier load in place.
                setOptions({});
            } else {
                showFootnote(ComposerErrorText::userMessage(failure));
            }
        } catch (const CredentialStoreError &) {
            showFootnote(textKeyUnavailable);
            setOptions({});
        } catch (...) {
            showFootnote(ComposerErrorText::userMessage(failure));
        }
        co_return;
    }

    std::vector<ComposerModelOption> options;
    for (const CatalogEntry &entry : *entries.value)
        if (auto option = ComposerModelOption::fromEntry(entry))
            options.push_back(std::move(*option));
    setOptions(std::move(options));

    // A model in use is never replaced by a load. If the new menu lists it, its raw id gives way
    // to the display name; if not, the name shown so far stays.
    if (m_currentModel) {
        if (const ComposerModelOption *option = optionMatching(*m_currentModel))
            setCurrentModelDisplayName(option->displayName);
        co_return;
    }
    if (!takeAccountDefault)
        co_return;

    // Without a default the first option stands in; the failure itself is not worth a footnote.
    const Settled<DefaultModel> fallback = co_await settle([&] { return transport->defaultModel(token); });
    if (!self || token.isCancelled())
        co_return;
    // A model the user picked while the default was on its way wins over the default.
    if (m_currentModel)
        co_return;
    if (fallback.value) {
        setCurrentModel(fallback.value->model);
        // A default that the menu does not list is still taken, under its raw model id.
        const ComposerModelOption *option = optionMatching(fallback.value->model);
        setCurrentModelDisplayName(option ? option->displayName : fallback.value->model.modelID);
    } else if (!m_options.empty()) {
        // Held as a copy, so the setters and the observers they notify can run without the values
        // depending on m_options staying as it is.
        const ComposerModelOption first = m_options.front();
        setCurrentModel(ModelRef{first.modelID, first.providerID, std::nullopt});
        setCurrentModelDisplayName(first.displayName);
    }
}

} // namespace vexlor

#include "moc_ComposerModelMenu.cpp"
