/*
 * Registers four pages with a switcher and later picks one of them from the store's load state.
 * Installing only hands over factories; showing selects a page, then writes the current failure
 * text into it. The two functions share no pointers: the second finds the widgets of the first by
 * object name, so the pages must be installed before one is shown, and a name changed in one
 * function must change in the other.
 */
#include "VexlorOS/screens/session/ConversationPages.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSwitcher.h"
#include "VexlorOS/design/widgets/VexlorTranscriptBlocks.h"
#include "VexlorOS/sessions/ConversationStore.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

// The values serve as the switcher's page keys, cast to int both when a factory is set and when
// its page is shown.
enum class ConversationPage { loading = 0, list, empty, error };

} // namespace

void installConversationPages(VexlorSwitcher *switcher, std::function<QWidget *()> makeTranscript,
                              std::function<void()> retry)
{
    switcher->setPageFactory(int(ConversationPage::loading),
                             [] { return new VexlorLoadingState(u"Loading conversation"_s); });
    switcher->setPageFactory(int(ConversationPage::list), std::move(makeTranscript));
    // Captures `retry` by copy, since the factory outlives this call and the error page's factory
    // needs the callback too.
    switcher->setPageFactory(int(ConversationPage::empty), [retry] {
        auto *page = new QWidget;
        auto *stack = new QVBoxLayout(page);
        stack->setSpacing(VexlorSpacing::md);
        // The message and its button share one container, so a single visibility change hides or
        // shows both.
        auto *failure = new QWidget(page);
        failure->setObjectName(u"conversation-empty-failure"_s);
        auto *failureColumn = new QVBoxLayout(failure);
        failureColumn->setContentsMargins(0, 0, 0, 0);
        failureColumn->setSpacing(VexlorSpacing::xs);
        auto *message = new VexlorLabel({}, VexlorTypography::caption, VexlorColorTokens::textSecondary, failure);
        message->setObjectName(u"conversation-empty-message"_s);
        auto *retryButton = new VexlorQuietButton(u"Retry"_s, retry, failure);
        retryButton->setAccessibleName(u"Retry loading conversation"_s);
        retryButton->setObjectName(u"conversation-empty-retry"_s);
        failureColumn->addWidget(message);
        failureColumn->addWidget(retryButton, 0, Qt::AlignLeft);
        stack->addWidget(failure);
        stack->addWidget(new VexlorEmptyState(u"Start the conversation"_s,
                                              u"Plan, ask, or build from the composer below."_s, std::nullopt, {},
                                              std::nullopt, {}, page));
        // Takes the leftover height, which keeps the content at the top of the page.
        stack->addStretch(1);
        page->setAccessibleName(u"Empty conversation. Composer ready."_s);
        return new VexlorTranscriptColumn(page);
    });
    switcher->setPageFactory(int(ConversationPage::error), [retry] {
        auto *page = new QWidget;
        auto *stack = new QVBoxLayout(page);
        auto *state =
            new VexlorEmptyState(u"Couldn\u2019t load conversation"_s, {}, u"Retry"_s, retry, std::nullopt, {}, page);
        // The name sits on the state widget, not on the page, because its message label is what
        // gets updated on showing.
        state->setObjectName(u"conversation-error"_s);
        stack->addWidget(state);
        stack->addStretch(1);
        return new VexlorTranscriptColumn(page);
    });
}

void showConversationPage(VexlorSwitcher *switcher, const ConversationStore &store)
{
    using K = ConversationLoadState::Kind;
    const ConversationLoadState &state = store.loadState();
    switch (state.kind) {
    case K::idle:
        switcher->showPage(int(ConversationPage::loading));
        break;
    // With 0 entries this is the loading page; with 3 already held, the list stays up during a
    // reload.
    case K::loading:
        // The first page's rows show while the log behind them is read.
        switcher->showPage(int(store.entries().empty() ? ConversationPage::loading : ConversationPage::list));
        break;
    case K::ready:
    case K::stale:
        switcher->showPage(int(ConversationPage::list));
        break;
    case K::empty: {
        QWidget *page = switcher->showPage(int(ConversationPage::empty));
        auto *failure = page->findChild<QWidget *>(u"conversation-empty-failure"_s);
        // Set on each showing, so a failure cleared since the last one disappears again.
        failure->setVisible(store.lastErrorMessage().has_value());
        page->findChild<VexlorLabel *>(u"conversation-empty-message"_s)
            ->setText(store.lastErrorMessage().value_or(QString()));
        break;
    }
    case K::error: {
        QWidget *page = switcher->showPage(int(ConversationPage::error));
        // The text comes from the load state itself, unlike the empty page, which reads the
        // store's last error.
        page->findChild<VexlorEmptyState *>(u"conversation-error"_s)->messageLabel()->setText(state.message);
        break;
    }
    }
}

} // namespace vexlor
