#pragma once

#include "VexlorOS/design/widgets/VexlorRowStates.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowKinds.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace vexlor {

struct ConversationEntryPager;

class ClarifyingQuestionBlockView;
class ConversationRowShimmer;
class SecretFieldBlockView;
class TranscriptActivityHeader;
class VexlorLabel;
class VexlorTextLayout;
class VexlorTextView;
class VexlorTranscriptNotice;
class VexlorUserBubble;

// The callbacks of the rows; the screen installs them once.
struct TranscriptRowActions {
    std::function<void(const ConversationTranscriptEntry &)> onActivate;
    std::function<void(const QString &entryId, const QString &questionId, const std::vector<QString> &)> onAnswer;
    std::function<void(const QString &entryId, const QString &fieldId, const std::map<QString, QString> &)>
        onSubmitSecrets;
    std::function<void()> onOpenProjectSettings;
    std::function<void(const ConversationTranscriptEntry &)> onEdit;
    // A block is about to rest or hide the control that holds the keyboard focus.
    std::function<void(bool fromKeyboard)> onFocusLeaving;
    // The card of a subagent-card entry that names its subagent, loading that subagent; nothing
    // (the plain fallback card) when the conversation has no subagent service.
    std::function<QWidget *(const ConversationTranscriptEntry &, QWidget *parent)> makeSubagentCard;
    // The laid-out text the list measures the row `key` with, for the row's text to draw from, so
    // a message is laid out once and not once for the measure and once more for the row; nothing
    // (the row lays its text out itself) when unset.
    std::function<std::shared_ptr<VexlorTextLayout>(const QString &key)> textLayout;
    // The message text of the row `key` showing an entry, as the list measured it (rendered once);
    // the row renders it itself when unset.
    std::function<StyledText(const QString &key, TranscriptRowKind, const ConversationTranscriptEntry &)> messageText;
};

// Whether the row drawn for `payload` as `kind` under `key` holds a control the keyboard stops at
// (Tab), told from the payload, the row's state and the screen's actions alone, as the row would
// draw it, without a widget; `showsLink` tells whether a narrative's text holds a link as the row
// shows it. The transcript lays out only the rows around the view: this is how Tab finds the next
// row with a control past the others.
bool transcriptRowTakesFocus(TranscriptRowKind kind, const QString &key, const TranscriptRowPayload &payload,
                             const RowStateMap &states, const TranscriptRowActions &actions,
                             const std::function<bool(const ConversationTranscriptEntry &)> &showsLink);

// One transcript row: an entry (drawn by its block or its type), an activity group, a shot, the
// working row or the stale notice. Its drawing is built once for its kind, on the first bind; each
// later payload, of this row or of another one the widget is recycled into, updates it in place.
class ConversationTranscriptItemView : public QWidget {
    Q_OBJECT
public:
    ConversationTranscriptItemView(TranscriptRowKind kind, RowStateMap *states, const TranscriptRowActions *actions,
                                   QWidget *parent = nullptr);
    ~ConversationTranscriptItemView() override;
    void bind(const QString &key, const TranscriptRowPayload &payload);
    TranscriptRowKind kind() const { return m_kind; }
    const ConversationTranscriptEntry *entry() const;
    int bindCount() const { return m_binds; }

    // The height the row's drawing lays out to at `width`. The list measures rows from their
    // payload instead (ConversationTranscriptMeasure); this is what that measure must agree with.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void build();
    // Copy and Edit for a prompt; nothing for other entries.
    void fillPromptMenu(QMenu *menu);
    void bindContent(const TranscriptRowPayload &previous, bool first);
    void bindActivity();
    void showActivityFrom(int first);
    void bindSubagent(const TranscriptRowPayload &previous, bool first);
    // A block drawn from its content alone (plan, todos, indexing, a loaded subagent card) takes
    // the place of the one before.
    void replaceBlock(QWidget *block);
    // Whether the block is a plan or to-do list that keeps its page under `key`.
    bool showsListOf(const QString &key) const;
    void placeCaret();
    // The layout the list measures this row's text with, when the screen shares one.
    std::shared_ptr<VexlorTextLayout> sharedTextLayout() const;
    void toggleGroup(bool expanded);

    TranscriptRowKind m_kind;
    RowStateMap *m_states;
    const TranscriptRowActions *m_actions;
    QString m_key;
    TranscriptRowPayload m_payload;
    int m_binds = 0;

    // The drawing and its parts; which parts exist depends on the kind.
    QWidget *m_content = nullptr;
    QVBoxLayout *m_body = nullptr;
    VexlorLabel *m_label = nullptr; // progress, gated, failure and model-switch texts
    ConversationRowShimmer *m_shimmer = nullptr;
    VexlorTranscriptNotice *m_notice = nullptr;
    QPointer<VexlorTextView> m_text;      // narrative and user prompt
    VexlorUserBubble *m_bubble = nullptr; // user prompt
    QPointer<QWidget> m_narrativeCaret;
    TranscriptActivityHeader *m_header = nullptr;
    std::vector<VexlorLabel *> m_lines; // activity entries of the page shown
    std::unique_ptr<ConversationEntryPager> m_linesPager;
    ClarifyingQuestionBlockView *m_question = nullptr;
    SecretFieldBlockView *m_secret = nullptr;
    QWidget *m_block = nullptr;
    VexlorLabel *m_subagentTitle = nullptr; // the plain subagent card
    // The chevron's turn when the group was toggled, for the next bind to animate from.
    std::optional<double> m_toggledFrom;
};

// Makes a line pulse while it is live: its opacity fades between 0.55 and 1.0 on the shared motion
// clock, 0.9 s each way, eased in and out, starting faint when the line comes on screen. A line that
// is not live, or any line under reduce motion, stays at full opacity.
class ConversationRowShimmer : public QObject {
    Q_OBJECT
public:
    ConversationRowShimmer(VexlorLabel *line, bool active);
    bool isActive() const { return m_active; }
    // The line was bound to another entry: live or not from now on.
    void setActive(bool active);
    // Whether the line follows the clock now (shown, live, motion allowed).
    bool isPulsing() const { return m_pulsing; }
    double opacity() const { return m_opacity; }
    // The opacity `elapsedMs` after the pulse started.
    static double opacityAt(qint64 elapsedMs);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPulsing(bool pulsing);
    void apply();

    VexlorLabel *m_line;
    bool m_active;
    bool m_pulsing = false;
    qint64 m_startMs = 0;
    double m_opacity = 1.0;
};

// The animated "Working…" row at the end of a busy transcript.
class ConversationWorkingRow : public QWidget {
    Q_OBJECT
public:
    explicit ConversationWorkingRow(QWidget *parent = nullptr);
    std::vector<double> barHeights() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    VexlorLabel *m_label;
};

} // namespace vexlor
