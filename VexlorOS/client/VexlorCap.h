#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

namespace vexlor {

// Capability ids the control plane can grant; features test them before offering themselves.
struct VexlorCap {
    static constexpr QStringView askQuestion = u"ask_question.v2";
    static constexpr QStringView chatSecrets = u"chat_secrets.v2";
    static constexpr QStringView suggestionPills = u"suggestion_pills.v2";
    static constexpr QStringView oauth = u"vexlor.oauth.v2";

    // The conversation's capabilities (the first three), built once and shared.
    static const QSet<QString> &chatCapabilities();
};

} // namespace vexlor
