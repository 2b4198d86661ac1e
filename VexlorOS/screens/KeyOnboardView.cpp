/*
 * Mirrors a store holding a candidate key and the state of its check, and reports once the key is
 * accepted. The field and the Show button only write to the store; its signals mark the scheduler,
 * and render() derives the mask, titles, enabled state and feedback from it. Continue starts a
 * coroutine that waits for the check and then calls the completion callback. The widgets hold no
 * state of their own that render() would have to merge.
 */
#include "VexlorOS/screens/KeyOnboardView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonStyles.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorSecretField.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/projects/KeyOnboardStore.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// Takes both arguments by value, so they live in the coroutine's frame and the check can end after
// the view has gone.
QCoro::Task<> validateThenComplete(QPointer<KeyOnboardStore> store, std::function<void()> onCompleted)
{
    if (!store)
        co_return;
    co_await store->validate();
    // The store may have been destroyed during the wait, so the pointer is tested again. The
    // outcome is read from completed(), so a check that ends without completing calls nothing and
    // the user stays on this screen.
    if (store && store->completed() && onCompleted)
        onCompleted();
}

} // namespace

KeyOnboardView::KeyOnboardView(KeyOnboardStore *store, std::function<void()> onCompleted, QWidget *parent)
    : VexlorScreenScaffold(u"API Key"_s, u"S-KEY-ONBOARD"_s,
                           vexlorExpanding(vexlorColumn(VexlorSpacing::lg,
                                                        {VexlorSpacing::lg, VexlorSpacing::sm, VexlorSpacing::lg, 0})),
                           parent),
      m_store(store), m_onCompleted(std::move(onCompleted)), m_field(new QLineEdit),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this))
{
    auto *column = columnLayout(content());

    // The shell shows onboarding without its toolbar, where a screen's title would otherwise be.
    auto *title = new VexlorLabel(windowTitle(), VexlorTypography::largeTitle, VexlorColorTokens::textPrimary, nullptr,
                                  VexlorLabel::Role::heading);
    title->setObjectName(u"keyOnboard.title"_s);
    column->addWidget(title);

    auto *intro =
        new VexlorLabel(u"Paste a Vexlor AI API key to unlock models. This is not a GitHub or account login."_s,
                        VexlorTypography::body, VexlorColorTokens::textSecondary);
    column->addWidget(intro);

    // Field and Show button sit in one row so that a single container surrounds both; the field's
    // own frame is turned off for that, and its stretch of 1 gives it the spare width.
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(VexlorSpacing::sm);
    makeVexlorSecretField(m_field);
    m_field->setFrame(false);
    m_field->setPlaceholderText(u"sk-vexlor-…"_s);
    m_field->setObjectName(u"keyOnboard.field"_s);
    m_field->setAccessibleName(u"Vexlor AI API key"_s);
    m_field->setText(store->candidateKey());
    connectVexlorFieldText(
        m_field, this, [this] { return m_store ? m_store->candidateKey() : QString(); },
        [this](const QString &text) {
            if (m_store)
                m_store->setCandidateKey(text);
        });
    rowLayout->addWidget(m_field, 1);
    m_reveal = new VexlorTextButton(
        u"Show"_s,
        [this] {
            // Flips the flag in the store only; the field's mask and this button's title follow in
            // render(), so the two can't disagree.
            if (m_store)
                m_store->setRevealCandidate(!m_store->revealCandidate());
        },
        VexlorButtonStyles::inlineLink);
    m_reveal->setObjectName(u"keyOnboard.reveal"_s);
    rowLayout->addWidget(m_reveal);
    auto *container = new VexlorFieldContainer(row);
    container->setFocused(false);
    column->addWidget(container);

    m_continue = new VexlorPrimaryButton(u"Continue"_s, [this] { runContinue(); });
    m_continue->setObjectName(u"keyOnboard.validate"_s);
    // The button owns the effect once it is installed. Installing another effect on the button
    // would delete this one and leave m_continueOpacity dangling.
    m_continueOpacity = new QGraphicsOpacityEffect(m_continue);
    m_continue->setGraphicsEffect(m_continueOpacity);
    column->addWidget(m_continue);

    QWidget *feedback = vexlorColumn(0);
    m_error = new VexlorInlineError(QString(), QString(), std::nullopt, {}, std::nullopt, std::nullopt);
    columnLayout(feedback)->addWidget(m_error);
    m_message = new VexlorLabel(QString(), VexlorTypography::subheadline, VexlorColorTokens::success);
    columnLayout(feedback)->addWidget(m_message);
    column->addWidget(feedback);
    column->addStretch(1);

    m_scheduler->markOn(store, {&KeyOnboardStore::candidateKeyChanged, &KeyOnboardStore::revealCandidateChanged,
                                &KeyOnboardStore::phaseChanged, &KeyOnboardStore::messageChanged,
                                &KeyOnboardStore::errorChanged});
    m_scheduler->flush();
    // The store may already hold a key, an error or a running check when the screen is built, and
    // no signal announces that.
    render();
    setTabOrderFollowsLayout(true);
}

double KeyOnboardView::continueOpacity() const
{
    return m_continueOpacity->opacity();
}

// Tests neither for a blank key nor for a check under way: within this class only the button's
// enabled state, set in render(), holds those back, so a new caller needs its own test.
void KeyOnboardView::runContinue()
{
    if (!m_store)
        return;
    runAction(validateThenComplete(m_store, m_onCompleted));
}

void KeyOnboardView::render()
{
    if (!m_store)
        return;
    const QString &candidate = m_store->candidateKey();
    // Skipped when equal, as setText would throw the cursor to the end on each typed character.
    if (m_field->text() != candidate)
        m_field->setText(candidate);
    const bool reveal = m_store->revealCandidate();
    setVexlorSecretRevealed(m_field, reveal);
    m_reveal->setTitle(reveal ? u"Hide"_s : u"Show"_s);

    const bool validating = m_store->phase() == VexlorKeyPhase::validating;
    const bool blank = isBlankText(candidate);
    m_continue->setTitle(validating ? u"Checking…"_s : u"Continue"_s);
    // Being disabled and being dimmed are separate. A blank key gives a disabled button at 0.4; a
    // filled key under check gives a disabled one at 1.0 reading "Checking…"; a filled key at rest
    // gives an enabled one at 1.0.
    m_continue->setEnabled(!validating && !blank);
    m_continueOpacity->setOpacity(blank ? 0.4 : 1.0);

    // Both carry the one identifier, so only the shown one has it.
    const std::optional<SettingsSafeError> &error = m_store->error();
    const std::optional<QString> &message = m_store->message();
    // An error wins over a message: with both set, only the card is filled and shown, and the
    // success line stays hidden.
    if (error) {
        m_error->setTitle(error->title());
        m_error->setMessage(error->message());
    } else if (message) {
        m_message->setText(*message);
    }
    setVexlorShown(m_error, error.has_value(), u"keyOnboard.message"_s);
    setVexlorShown(m_message, !error && message.has_value(), u"keyOnboard.message"_s);
}

} // namespace vexlor

#include "moc_KeyOnboardView.cpp"
