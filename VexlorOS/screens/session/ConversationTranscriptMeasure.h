#pragma once

#include "VexlorOS/design/widgets/VexlorTextView.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowKinds.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace vexlor {

// The height of a transcript row at a width, from its payload and its row state alone (no widget):
// margins, the text laid out as the row lays it out, and the fixed parts. Laid-out message texts
// are kept per row key, so a streaming message only lays out what was appended.
//
// A subagent card that loads its subagent itself has no measure: what it shows, and so its height,
// arrives after the row is bound, and only the card knows it. Its realised widget is asked instead.
class ConversationTranscriptMeasure {
public:
    explicit ConversationTranscriptMeasure(const RowStateMap *states);

    // How much of a long message's text one layout step lays out: about a screenful, so that the
    // window turns over between steps however long the answer (VexlorTextLayout::setStepLength).
    static constexpr qsizetype textStepLength = 8192;
    // Lays out the next step of a message text that is not laid out whole yet, of one of the rows
    // `first` when any is: its key and where its height changed.
    std::optional<std::pair<QString, VexlorTextLayout::Step>> layOutMore(const QStringList &first)
    {
        return m_texts.layOutMore(first);
    }
    // The same, what `shown` shows of its texts laid out first.
    std::optional<std::pair<QString, VexlorTextLayout::Step>>
    layOutMore(const std::vector<VexlorTextLayoutCache::Shown> &shown)
    {
        return m_texts.layOutMore(shown);
    }
    // Called when a measure leaves a text with steps still to lay out.
    std::function<void()> onStepsLeft;
    // A finished answer this long is rendered from its markdown on a worker thread (the rendering
    // of a few megabytes stopped the window for a tenth of a second and more): until onRendered
    // says the rendering of its key is there, its row keeps the text it showed before (as it
    // streamed in), or shows the answer's text as it came.
    static constexpr qsizetype backgroundRenderLength = 200'000;
    std::function<void(const QString &key)> onRendered;

    // Whether subagent cards that name their subagent load it (the conversation has a subagent
    // service): those rows are then measured through their widget.
    void setLoadsSubagentCards(bool loads) { m_loadsSubagentCards = loads; }

    std::optional<int> height(const RowSpec &spec, int width);
    // The laid-out message text of the row `key`, for the row's text view to draw from.
    std::shared_ptr<VexlorTextLayout> textLayout(const QString &key) { return m_texts.layout(key); }
    // The message text of the row `key` showing `entry`, rendered once per text: the measure and
    // the row's text view share one rendering (a long answer was rendered twice and kept twice).
    StyledText messageText(const QString &key, TranscriptRowKind kind, const ConversationTranscriptEntry &entry);
    std::optional<int> height(const QString &key, TranscriptRowKind kind, const TranscriptRowPayload &payload,
                              int width);
    // Whether the narrative row `key` showing `entry` shows a link (the keyboard stops at its text)
    // as messageText would give it now, without laying the text out and without dropping the texts
    // kept for the rows shown: rendered once per text, and only a text that could hold a web or
    // mail address. A long answer still rendering on a worker shows no link until it is there.
    bool showsLink(const QString &key, const ConversationTranscriptEntry &entry);

private:
    int activityHeight(const QString &key, const TranscriptRowPayload &payload, int width) const;
    // A titled list: `rows` (each a text, with a status symbol or not) are the entries of the page
    // `window` shows, under the page's controls when the list is long.
    static int statusSectionHeight(const QString &title, const std::vector<std::pair<QString, bool>> &rows,
                                   const TranscriptEntryWindow &window, int width);
    int questionHeight(const QString &key, const ClarifyingQuestionContent &question, int width) const;
    int secretHeight(const QString &key, const SecretFieldContent &secrets, int width) const;
    static int indexingHeight(const IndexingProgressContent &content, int width);
    static int subagentCardHeight(const ConversationTranscriptEntry &entry, int width);

    // A narrative row's rendered text and the entry text it was rendered from (sharing its
    // characters, so a change of the entry's text never writes over them).
    struct Rendered {
        QString source;
        bool streaming = false;
        StyledText text;
        // A streaming text that holds no code fence: cleaned character for character.
        bool fenceless = false;
    };

    // Starts the rendering of a long answer on a worker thread, unless it is on its way.
    void renderInBackground(const QString &key, const QString &source);

    const RowStateMap *m_states;
    bool m_loadsSubagentCards = false;
    VexlorTextLayoutCache m_texts;
    QHash<QString, Rendered> m_rendered;
    // Whether each narrative asked about by showsLink holds a link, by row key, with the text that
    // told (its characters shared with the entry's).
    QHash<QString, std::pair<QString, bool>> m_links;
    // The long answers being rendered, by row key: the text each is rendered from.
    QHash<QString, QString> m_rendering;
    // What the renderings come back to: gone with the measure, a rendering that finishes later is
    // dropped.
    std::unique_ptr<QObject> m_renderings = std::make_unique<QObject>();
};

} // namespace vexlor
