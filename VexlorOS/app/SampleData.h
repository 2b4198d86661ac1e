#pragma once

#include <memory>

namespace vexlor {

class AgentsInboxTransporting;
class ConversationTransporting;
class SubagentServing;
class WorkspacesServing;

// The services of the sample environment. The fixture projects alone hold none of the fixture
// sessions, so the sample projects also list the inbox's two projects ("ws_a", "ws_b"), the inbox
// also lists the demo conversation "sess_1" of "ws_a", and every listed session opens: "sess_1"
// with its demo transcript, the others with their own session and no items yet. The demo
// transcript's subagent card names "child_1" of "sess_1": the sample subagents hold it too.
namespace SampleData {

std::shared_ptr<WorkspacesServing> workspacesService();
std::shared_ptr<AgentsInboxTransporting> inboxTransport();
std::shared_ptr<ConversationTransporting> conversationTransport();
std::shared_ptr<SubagentServing> subagentService();

} // namespace SampleData

} // namespace vexlor
