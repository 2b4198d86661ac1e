/*
 * Works out which page of a long list a block shows and words its controls, and updates a
 * question's or secret request's row state when a submission fails or ends. The titles and caption
 * read a window made by transcriptEntryWindow. A failure stays stored; shownFailure hides it once
 * the content is answered or submitted.
 */
#include "VexlorOS/screens/session/ConversationTranscriptRowStates.h"

#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

QString count(int n)
{
    // Grouped as the rest of the product's English copy is ("5,000").
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

} // namespace

TranscriptEntryWindow transcriptEntryWindow(int total, int first)
{
    TranscriptEntryWindow window;
    window.total = std::max(0, total);
    if (window.total == 0)
        return window;
    // Less one, so that 100 entries end on the page from 50, not on an empty one from 100.
    const int lastPage = (window.total - 1) / transcriptEntryPage * transcriptEntryPage;
    // Of 120 entries, a first of 73 gives 50, and 400 gives 100 with a count of 20.
    window.first = std::clamp(first, 0, lastPage) / transcriptEntryPage * transcriptEntryPage;
    window.count = std::min(transcriptEntryPage, window.total - window.first);
    return window;
}

QString transcriptEntryEarlierTitle(const TranscriptEntryWindow &window)
{
    return u"Show previous "_s + count(std::min(transcriptEntryPage, window.first));
}

QString transcriptEntryLaterTitle(const TranscriptEntryWindow &window)
{
    return u"Show next "_s + count(std::min(transcriptEntryPage, window.total - window.end()));
}

QString transcriptEntryWindowCaption(const TranscriptEntryWindow &window)
{
    return u"Showing "_s + count(window.first + 1) + u"\u2013"_s + count(window.end()) + u" of "_s +
           count(window.total);
}

void ClarifyingQuestionRowState::reopenAfterFailure(bool multiSelect, const QString &why)
{
    submitting = false;
    // An empty list, not an unset one, which would show the answered options again.
    if (!multiSelect)
        selected = QStringList();
    failure = why;
}

QString ClarifyingQuestionRowState::shownFailure(const ClarifyingQuestionContent &content) const
{
    return content.isAnswered() ? QString() : failure;
}

void SecretFieldRowState::finishSubmission(const std::optional<QString> &why)
{
    sending = false;
    failure = why.value_or(QString());
    // Only an absent `why` means success: an empty text keeps the values.
    if (!why)
        values.clear();
}

QString SecretFieldRowState::shownFailure(const SecretFieldContent &content) const
{
    return content.isSubmitted ? QString() : failure;
}

} // namespace vexlor
