#pragma once

#ifndef Q_MOC_RUN
#include "VexlorOS/sessions/ConversationTranscriptEntry.h"
#endif

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vexlor {

// Whether the reader follows the newest rows of a conversation, and whether rows changed below
// while they read earlier ones. Each notifies when it changes.
class ConversationFollowState : public QObject {
    Q_OBJECT

public:
    // The end of the rows as they were before a change; taken only while the reader does not follow.
    struct Tail {
        qsizetype count = 0;
        std::optional<QString> lastId;
        std::optional<QString> lastText;
        // A streaming last row's text is known by where it is and how long instead: holding it would
        // make the answer copy its words whole at each delta rather than grow them in place. (Words
        // grown in place keep their place, not their length.)
        const QChar *lastTextData = nullptr;
        qsizetype lastTextSize = -1;
    };

    explicit ConversationFollowState(QObject *parent = nullptr);

    bool followMode() const { return m_followMode; }
    void setFollowMode(bool follow);
    bool hasUnseenContent() const { return m_hasUnseenContent; }
    void setHasUnseenContent(bool unseen);

    // Nothing while the reader follows: a copy of a streaming row's text would make every delta
    // copy the whole text.
    std::optional<Tail> tailBefore(const std::vector<ConversationTranscriptEntry> &rows) const;
    // Marks unseen content when the reader still does not follow and the end of the rows changed.
    void noteRowsChanged(const std::optional<Tail> &before, const std::vector<ConversationTranscriptEntry> &rows);

Q_SIGNALS:
    void followModeChanged();
    void hasUnseenContentChanged();

private:
    bool m_followMode = true;
    bool m_hasUnseenContent = false;
};

} // namespace vexlor
