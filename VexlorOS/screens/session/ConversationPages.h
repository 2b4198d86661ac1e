#pragma once

#include <functional>

class QWidget;

namespace vexlor {

class ConversationStore;
class VexlorSwitcher;

// The pages of a conversation's content: loading, the transcript, an empty conversation (with
// the last failure, if any) and a load that failed. The transcript page is the caller's.
void installConversationPages(VexlorSwitcher *switcher, std::function<QWidget *()> makeTranscript,
                              std::function<void()> retry);
// Shows the page the store's load state asks for, with its texts.
void showConversationPage(VexlorSwitcher *switcher, const ConversationStore &store);

} // namespace vexlor
