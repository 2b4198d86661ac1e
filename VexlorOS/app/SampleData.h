#pragma once

#include <memory>

namespace vexlor {

class AgentsInboxTransporting;
class ConversationTransporting;
class WorkspacesServing;

// The services of the sample environment. The fixture projects alone hold none of the fixture
// sessions, so the sample projects also list the inbox's two projects ("ws_a", "ws_b"), the inbox
// also lists the demo conversation "sess_1" of "ws_a", and every listed session opens: "sess_1"
// with its demo transcript, the others with their own session and no items yet.
namespace SampleData {

std::shared_ptr<WorkspacesServing> workspacesService();
std::shared_ptr<AgentsInboxTransporting> inboxTransport();
std::shared_ptr<ConversationTransporting> conversationTransport();

} // namespace SampleData

} // namespace vexlor
