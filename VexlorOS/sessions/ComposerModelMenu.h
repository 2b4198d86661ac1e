#pragma once

// moc cannot read the enumeration macros of these headers, and needs nothing from them.
#ifndef Q_MOC_RUN
#include "VexlorOS/sessions/ComposerTransport.h"
#include "VexlorOS/sessions/ComposerTypes.h"
#endif
#include "VexlorOS/platform/async/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlor {

// The composer's model menu: the models on offer, the one in use and its name, and the model a
// start-mode composer will switch its new session to. Loads the menu from the control plane.
// Lives on the GUI thread, owned by its ComposerStore.
class ComposerModelMenu : public QObject {
    Q_OBJECT

public:
    static inline const QString textSignInForModels = QStringLiteral("Sign in with Vexlor in Settings to load models.");
    static inline const QString textKeyUnavailable =
        QStringLiteral("Vexlor key unavailable on this computer - re-enter it in Settings.");

    explicit ComposerModelMenu(std::shared_ptr<ComposerTransporting> transport, QObject *parent = nullptr);
    ~ComposerModelMenu() override;

    const std::vector<ComposerModelOption> &options() const { return m_options; }
    const std::optional<ModelRef> &currentModel() const { return m_currentModel; }
    const QString &currentModelDisplayName() const { return m_currentModelDisplayName; }
    const std::optional<ModelRef> &pendingStartModel() const { return m_pendingStartModel; }
    bool currentModelSupportsVision() const;

    void setCurrentModelDisplayName(const QString &name);
    // The model a session came with, named by its raw id until the menu is loaded again.
    void showSessionModel(const ModelRef &model);
    // Start mode: the model chosen before there is a session; the send switches the new session to
    // it once it exists.
    void chooseBeforeStart(const ModelRef &model, const QString &displayName);
    // Start mode: the chosen model a new session that came with `sessionModel` still has to be
    // switched to; nothing when it already has that model, whatever the variant.
    std::optional<ModelRef> startSwitchFor(const ModelRef &sessionModel) const;
    // Start mode: the new session has the chosen model now.
    void startSwitchDone() { m_pendingStartModel.reset(); }

    // Loads the menu; a newer load supersedes this one, which then publishes nothing. Without a
    // model in use, `takeAccountDefault` picks the account's default (or the first option); a
    // session-bound composer takes its model from its session instead. A failure goes to
    // `showFootnote`, which is not called once this menu is gone.
    QCoro::Task<> load(bool takeAccountDefault, std::function<void(const QString &)> showFootnote);

Q_SIGNALS:
    void optionsChanged();
    void currentModelChanged();
    void currentModelDisplayNameChanged();

private:
    QCoro::Task<> load(CancelToken token, bool takeAccountDefault, std::function<void(const QString &)> showFootnote);
    void setOptions(std::vector<ComposerModelOption> options);
    void setCurrentModel(const std::optional<ModelRef> &model);
    const ComposerModelOption *optionMatching(const ModelRef &model) const;

    std::shared_ptr<ComposerTransporting> m_transport;
    std::vector<ComposerModelOption> m_options;
    std::optional<ModelRef> m_currentModel;
    QString m_currentModelDisplayName = QStringLiteral("Model");
    std::optional<ModelRef> m_pendingStartModel;

    // The token of the newest load: a new load, or the menu's end, cancels the one before, so
    // overlapping loads never publish out of order.
    CancelToken m_loadToken;
};

} // namespace vexlor
