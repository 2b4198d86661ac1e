#pragma once

// What a transcript row keeps in the list's row state (RowStateMap) while its key stays in the
// list, so that a recycled row, or one realised again, shows it as it was. Each kind of row that
// keeps anything has a type of its own here, read with RowStateMap::value and changed with
// RowStateMap::edit under the row's key.

#include "VexlorOS/sessions/ConversationV2Content.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexlor {

// A block shows a list that comes from the agent (to-dos, plan steps, answer options, activity
// lines) a page at a time: an event may carry thousands of entries, and a widget for each was
// seconds of the window's time. The page shown is the row's state; "Show previous" and "Show next"
// turn it, so every entry stays within reach of the pointer, the keyboard and a screen reader.
inline constexpr int transcriptEntryPage = 50;

// The entries [first, first + count) of `total` a block shows.
struct TranscriptEntryWindow {
    int first = 0;
    int count = 0;
    int total = 0;

    int end() const { return first + count; }
    // Whether the list is long enough to be shown a page at a time (its controls shown).
    bool paged() const { return total > transcriptEntryPage; }
    bool hasEarlier() const { return first > 0; }
    bool hasLater() const { return end() < total; }
    bool operator==(const TranscriptEntryWindow &) const = default;
};

// The page of `total` entries that starts at `first` (or the page that holds it; the last page
// when `first` is past the end, as after a list shrank).
TranscriptEntryWindow transcriptEntryWindow(int total, int first);
// "Show previous 50", "Show next 50" (fewer where fewer are left) and "Showing 51–100 of 5,000".
QString transcriptEntryEarlierTitle(const TranscriptEntryWindow &window);
QString transcriptEntryLaterTitle(const TranscriptEntryWindow &window);
QString transcriptEntryWindowCaption(const TranscriptEntryWindow &window);

// An activity group the user folded or unfolded; one left alone stays expanded. Its lines are
// shown a page at a time: from `firstShown` once the user turned a page; before that, while the
// group works, the page that holds the line it works on (transcriptActivityState), and once it is
// done the page it showed last while it worked (`followedFirst`), so that nothing jumps.
struct TranscriptActivityRowState {
    bool expanded = true;
    std::optional<int> firstShown;
    int followedFirst = 0;
};

// A plan or a to-do list: the first entry of the page shown.
struct TranscriptListRowState {
    int firstShown = 0;
};

// A clarifying question: the options ticked here, whether an answer is on its way, and why the
// last answer did not go through.
struct ClarifyingQuestionRowState {
    // Nothing until the user ticks or an answer fails: the question shows its answered options.
    std::optional<QStringList> selected;
    bool submitting = false;
    QString failure;
    // The first option of the page shown.
    int firstShown = 0;

    // The answer did not go through: the question opens again for another answer (a
    // single-choice one without its tick) and says why beside itself.
    void reopenAfterFailure(bool multiSelect, const QString &why);
    // The failure line the block shows for `content` (empty: none).
    QString shownFailure(const ClarifyingQuestionContent &content) const;
};

// A request for secrets: the values typed so far by secret key, exactly as typed, until the
// control plane has taken them; whether they are on their way; why the last submission failed.
// The values stay in this type: never in a log, an objectName, an accessible text or a QVariant.
struct SecretFieldRowState {
    QHash<QString, QString> values;
    bool sending = false;
    QString failure;
    // The first secret of the page shown; what was typed on the other pages stays in `values`.
    int firstShown = 0;

    // A submission ended: on success the typed values are forgotten; on failure they stay, the
    // block takes input again and shows `why`.
    void finishSubmission(const std::optional<QString> &why);
    // The failure line the block shows for `content` (empty: none).
    QString shownFailure(const SecretFieldContent &content) const;
};

} // namespace vexlor
