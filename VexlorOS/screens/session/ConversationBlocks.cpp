/*
 * Builds the interactive and status blocks of a conversation transcript: clarifying questions,
 * secret forms, plan and to-do lists, indexing capsules and suggestion pills. The question, secret
 * and list blocks keep what must outlast their widgets (page, ticks, typed values, sending flags,
 * failures) in a RowStateMap under a state key, and draw themselves from it. Long lists go through
 * a ConversationEntryPager: a page turn stores the new first entry, rebuilds that page's rows,
 * then restores the keyboard focus. User input changes the state first, renders, and only then
 * calls the block's callback. Focus is reported as leaving before a control is disabled or hidden,
 * because Qt moves it away at that moment.
 */
#include "VexlorOS/screens/session/ConversationBlocks.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowKinds.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorFocusHandoff.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorRows.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/design/widgets/VexlorSecretField.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTheme.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/session/ConversationViewLogic.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

using M = TranscriptRowMetrics;

// A secret field: masked, no completion or prediction, Return does nothing. Assistive
// technologies read it as every secret field of the app: a password text, editable, that tells
// only whether it holds something.
class SecretLineEdit : public QLineEdit {
public:
    explicit SecretLineEdit(QWidget *parent) : QLineEdit(parent)
    {
        vexlorShowSurfaceThrough(this);
        makeVexlorSecretField(this);
        setFocusPolicy(Qt::StrongFocus);
        setFrame(false);
        setContextMenuPolicy(Qt::NoContextMenu);
    }

protected:
    // Return and Enter are accepted and dropped, so QLineEdit emits no returnPressed for them and
    // the event does not travel on to a parent widget that might act on it. Every other key is
    // edited as usual.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// One answer option: the symbol and the label; the whole row is the button.
class QuestionOptionRow : public VexlorButtonBase {
public:
    QuestionOptionRow(const QString &label, QWidget *parent) : VexlorButtonBase(VexlorPressStyle::rowPress, parent)
    {
        auto *row = new QHBoxLayout(this);
        // The sides stay clear of the focus ring.
        row->setContentsMargins(VexlorLayout::focusRingSpace, M::optionPaddingY, VexlorLayout::focusRingSpace,
                                M::optionPaddingY);
        row->setSpacing(M::optionSymbolGap);
        m_symbol = new ConversationSymbol(u"circle"_s, M::optionSymbolSize, VexlorColorTokens::textTertiary, this);
        m_label = new VexlorLabel(label, M::blockTextFont, VexlorColorTokens::textPrimary, this);
        // Mouse events must reach the row itself, which is the button; a label or symbol that took
        // them would leave dead areas in the middle of the option.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_symbol, 0, Qt::AlignVCenter);
        row->addWidget(m_label, 1, Qt::AlignVCenter);
        setMinimumHeight(M::optionMinHeight);
        setAccessibleName(boundedText(label));
        setProperty("vexlorAccessibleKind", u"button"_s);
        setCheckable(false);
    }
    // Draws the state it is given and stores none, so render() can call it as often as it likes.
    // It hides QWidget::show(), which is why buildOptions() has to write row->QWidget::show() to
    // make a new row visible.
    void show(bool selected, bool multi, double opacity)
    {
        // Squares stand for several choices, circles for one. With multi true and selected false
        // the row gets "square" in the tertiary colour; with multi false and selected true it gets
        // "checkmark.circle.fill" in the accent colour.
        const QString symbol = multi ? (selected ? u"checkmark.square.fill"_s : u"square"_s)
                                     : (selected ? u"checkmark.circle.fill"_s : u"circle"_s);
        m_symbol->setSymbol(symbol, selected ? VexlorColor(VexlorColorTokens::accent)
                                             : VexlorColor(VexlorColorTokens::textTertiary));
        m_label->setOpacity(opacity);
        setVexlorAccessibleValue(this, selected ? u"Selected"_s : u"Not selected"_s);
        // An option of a single choice reads as one of a set (a radio button), of several as a
        // check box.
        if (!multi)
            setVexlorOneOfChoices(this);
        setVexlorAccessibleChosen(this, selected);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // A label that wraps at this width makes the row taller, while a short one still leaves
        // the row at optionMinHeight.
        return std::max(M::optionMinHeight, layout()->totalHeightForWidth(width));
    }
    QSize sizeHint() const override { return layout()->totalSizeHint(); }

private:
    ConversationSymbol *m_symbol;
    VexlorLabel *m_label;
};

// Makes a child of `parent` with an unpadded vertical layout. The layout is handed back through
// layoutOut, when asked for, so that callers can fill it or clear and refill it later without
// looking it up.
QWidget *column(QWidget *parent, int spacing, QVBoxLayout **layoutOut = nullptr)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (layoutOut)
        *layoutOut = layout;
    return widget;
}

// Empties a layout and destroys its widgets at once, not at the next turn of the event loop.
// Deleting a layout item does not delete its widget, hence the two deletes. Pointers kept to the
// widgets dangle afterwards, so drop them first, as buildFields() does with m_fields. The pager's
// buttons sit outside the layouts cleared here, so a page turn does not destroy the button whose
// action is still running.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget())
            delete w;
        delete item;
    }
}

// The line under a block that says why its last answer or submission did not go through.
VexlorLabel *failureLine(QWidget *parent)
{
    auto *label = new VexlorLabel({}, M::blockNoteFont, VexlorColorTokens::danger, parent);
    label->hide();
    return label;
}

// An empty failure hides the line, and a hidden widget takes no room in its layout, so a block
// without a failure has no gap at its foot.
void showFailure(VexlorLabel *label, const QString &failure)
{
    label->setText(failure);
    label->setVisible(!failure.isEmpty());
}

// Tells `leaving` (a block's onFocusLeaving) when the control holding the focus inside `block`
// will no longer take it (`stays` says whether it will).
void releaseFocusIfLeaving(QWidget *block, const std::function<bool(QWidget *)> &stays,
                           const std::function<void(bool fromKeyboard)> &leaving)
{
    // Call this before disabling or hiding anything: Qt takes the focus from a control as soon as
    // it is disabled or hidden, and focusWidget() would then no longer name the control that is
    // leaving. `stays` must therefore answer for the state about to be applied, not the present
    // one.
    QWidget *focus = QApplication::focusWidget();
    if (!leaving || !focus || !block->isAncestorOf(focus) || stays(focus))
        return;
    // A button tells through its focus ring whether the keyboard brought the focus there. Anything
    // else that holds the focus, such as a secret field, counts as reached from the keyboard.
    const auto *button = qobject_cast<const VexlorButtonBase *>(focus);
    leaving(!button || button->showsFocusRing());
}

// The symbol is aligned to the top so that it stays beside the first line when the text wraps; the
// text takes all the remaining width.
QWidget *statusRow(const ConversationStatusSymbol &status, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(TranscriptRowMetrics::statusSymbolGap);
    layout->addWidget(new ConversationSymbol(status.symbol, TranscriptRowMetrics::statusSymbolSize, status.color, row),
                      0, Qt::AlignTop);
    layout->addWidget(new VexlorLabel(text, TranscriptRowMetrics::statusFont, VexlorColorTokens::textPrimary, row), 1);
    return row;
}

} // namespace

// ---- symbol ----

ConversationSymbol::ConversationSymbol(QString name, int pixelSize, VexlorColor color, QWidget *parent)
    : QWidget(parent), m_name(std::move(name)), m_size(pixelSize), m_color(color)
{
    setFixedSize(pixelSize, pixelSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colour is looked up in the theme at each paint, so a theme change needs a repaint and
    // nothing else.
    connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this] { update(); });
}

// Setting the same name and colour again costs no repaint, which matters because the options set
// their symbols on every render. The size stays the one given to the constructor.
void ConversationSymbol::setSymbol(const QString &name, VexlorColor color)
{
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    update();
}

void ConversationSymbol::setRotation(double degrees)
{
    if (degrees == m_rotation)
        return;
    m_rotation = degrees;
    update();
}

void ConversationSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Turns the drawing about its centre: the painter applies the last call first, so the centre
    // moves to the origin, the rotation happens there, and the first translate moves it back.
    // QRectF is needed for the true middle: a 16 px square has its centre at 8,8, while the
    // integer QRect would give 7,7 and the symbol would wobble as it turns.
    if (m_rotation != 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(QRectF(rect()).center());
        painter.rotate(m_rotation);
        painter.translate(-QRectF(rect()).center());
    }
    const QColor color = VexlorTheme::instance().color(m_color);
    // The empty circle and square are drawn here: the symbol set has no outline-only glyphs.
    if (m_name == u"circle"_s || m_name == u"square"_s) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.5));
        // The pen is 1.5 wide and reaches 0.75 beyond the box on each side, so an inset of 1.5
        // keeps the outline clear of the widget's edge. In a 16 px symbol the box is 13 px wide
        // and the stroke ends 0.75 px inside the edge.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (m_name == u"circle"_s)
            painter.drawEllipse(box);
        else
            painter.drawRoundedRect(box, 3, 3);
        return;
    }
    // The pixmap is asked for at the device pixel ratio so that it stays sharp on a dense display,
    // then drawn into the widget's logical rectangle.
    const QPixmap pixmap =
        VexlorSymbol::pixmap(m_name, m_size, VexlorTheme::instance().color(m_color), devicePixelRatioF());
    painter.drawPixmap(rect(), pixmap);
}

// Matches the status exactly, including case; an unknown or empty one becomes the plain tertiary
// circle. A step in progress has the same circle as a pending one and differs only in colour, and
// a cancelled step is ticked like a completed one.
ConversationStatusSymbol planStepSymbol(const QString &status)
{
    if (status == u"in_progress"_s)
        return {u"circle"_s, VexlorColorTokens::statusWaiting};
    if (status == u"completed"_s || status == u"cancelled"_s)
        return {u"checkmark.circle.fill"_s, VexlorColorTokens::success};
    return {u"circle"_s, VexlorColorTokens::textTertiary};
}

// Kept apart from planStepSymbol() because the accepted words differ: "done" counts as finished
// here, and "in_progress" has no colour of its own but falls through to the tertiary circle.
ConversationStatusSymbol todoSymbol(const QString &status)
{
    if (status == u"completed"_s || status == u"cancelled"_s || status == u"done"_s)
        return {u"checkmark.circle.fill"_s, VexlorColorTokens::success};
    return {u"circle"_s, VexlorColorTokens::textTertiary};
}

// ---- a list a page at a time ----

ConversationEntryPager::ConversationEntryPager(QWidget *parent, std::function<void(int first)> turn, QString entries)
    : entries(std::move(entries))
{
    // The window is read when the button is pressed, so the step starts from the page last given
    // to show(). The lambdas hold `this`, so the pager must stay at one address; its owners keep
    // it in a unique_ptr. The number may fall below zero on a short first step: owners store it as
    // firstShown and pass it through transcriptEntryWindow() before using it as an index.
    earlier = new VexlorQuietButton(
        {}, [this, turn] { turn(window.first - transcriptEntryPage); }, parent);
    // end() is one past the last entry shown, which is exactly where the next page begins: a page
    // of entries 20 to 39 has the end 40, and so the turn goes to 40.
    later = new VexlorQuietButton(
        {}, [this, turn] { turn(window.end()); }, parent);
    caption = new VexlorLabel({}, M::blockNoteFont, VexlorColorTokens::textSecondary, parent);
    earlier->hide();
    later->hide();
    caption->hide();
    // At either end of the list the button that led there goes; the other one stays.
    setVexlorAlternatives({earlier, later});
}

// Must run before the owner renders, since the owners map their rows to entries through `window`.
// Titles, names and descriptions are written only for a control that is being shown; a hidden one
// keeps its old texts until it returns.
void ConversationEntryPager::show(const TranscriptEntryWindow &shown)
{
    window = shown;
    const QString where = transcriptEntryWindowCaption(shown);
    earlier->setVisible(shown.hasEarlier());
    later->setVisible(shown.hasLater());
    caption->setVisible(shown.paged());
    if (shown.hasEarlier()) {
        earlier->setTitle(transcriptEntryEarlierTitle(shown));
        // The visible title does not say what is being paged, so the spoken name adds it: a title
        // reading "Show next" would be heard as "Show next options" in a question and "Show next
        // secrets" in a secret form.
        earlier->setAccessibleName(earlier->title() + u' ' + entries);
        earlier->setAccessibleDescription(where);
    }
    if (shown.hasLater()) {
        later->setTitle(transcriptEntryLaterTitle(shown));
        later->setAccessibleName(later->title() + u' ' + entries);
        later->setAccessibleDescription(where);
    }
    if (shown.paged())
        caption->setText(where);
}

namespace {

// A control the user turned the page with is gone from the new page (the first or the last): the
// keyboard goes on from the other one, not from the window.
void keepFocusOnPager(const ConversationEntryPager &pager, bool hadFocus)
{
    // `hadFocus` has to be taken before the page turns, because the pressed button may have been
    // hidden since and lost the focus. Nothing happens if the focus was elsewhere or is still on
    // one of the two controls.
    if (!hadFocus || pager.earlier->hasFocus() || pager.later->hasFocus())
        return;
    // isVisibleTo() the parent asks only whether the button itself was hidden, so the answer holds
    // even while the block as a whole is not on screen; isVisible() would then be false for both
    // buttons.
    if (pager.later->isVisibleTo(pager.later->parentWidget()))
        pager.later->setFocus(Qt::TabFocusReason);
    else if (pager.earlier->isVisibleTo(pager.earlier->parentWidget()))
        pager.earlier->setFocus(Qt::TabFocusReason);
}

bool pagerHasFocus(const ConversationEntryPager &pager)
{
    return pager.earlier->hasFocus() || pager.later->hasFocus();
}

} // namespace

// ---- question ----

ClarifyingQuestionBlockView::ClarifyingQuestionBlockView(RowStateMap *states, QWidget *parent)
    : QWidget(parent), m_states(states)
{
    QVBoxLayout *body = nullptr;
    QWidget *content = column(this, M::blockSpacing, &body);
    m_prompt = new VexlorLabel({}, M::blockTextFont, VexlorColorTokens::textPrimary, content);
    // The page controls are children of `content` and are placed one by one below, around the
    // options. The order of the addWidget() calls gives the drawn order only; the Tab order
    // follows creation and is corrected in buildOptions().
    m_pager = std::make_unique<ConversationEntryPager>(
        content, [this](int first) { showOptionsFrom(first); }, u"options"_s);
    m_options = column(content, 0, &m_optionsLayout);
    m_summary = new VexlorLabel({}, M::blockNoteFont, VexlorColorTokens::textSecondary, content);
    m_submitButton = new VexlorPrimaryButton(
        u"Submit answers"_s,
        [this] {
            // The ticks are read at the moment of the press and cover the whole question,
            // including options ticked on pages that are not shown now.
            const QStringList chosen = selected();
            submit(std::vector<QString>(chosen.begin(), chosen.end()));
        },
        content);
    m_submitButton->setAccessibleName(u"Submit answers"_s);
    m_failure = failureLine(content);
    body->addWidget(m_prompt);
    body->addWidget(m_pager->earlier);
    body->addWidget(m_options);
    body->addWidget(m_pager->later);
    body->addWidget(m_pager->caption);
    body->addWidget(m_summary);
    body->addWidget(m_submitButton);
    body->addWidget(m_failure);
    auto *section = new VexlorFlatSection(std::nullopt, content, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(section);
}

// The state lives in the shared map, not in the view. It is found by m_stateKey, so the key must
// be current before this is called; setContent() assigns it before it reads firstShown.
const ClarifyingQuestionRowState &ClarifyingQuestionBlockView::state() const
{
    return m_states->value<ClarifyingQuestionRowState>(m_stateKey);
}

ClarifyingQuestionRowState &ClarifyingQuestionBlockView::editState()
{
    return m_states->edit<ClarifyingQuestionRowState>(m_stateKey);
}

// The user's own ticks win over the recorded answer as soon as they exist, even when they are an
// empty list. With the answer [a] and no ticks the result is [a]; after everything has been
// unticked it is empty and does not fall back to [a].
QStringList ClarifyingQuestionBlockView::selected() const
{
    if (const std::optional<QStringList> &ticked = state().selected)
        return *ticked;
    QStringList answered;
    for (const QString &id : m_content.answeredOptionIds)
        answered.append(id);
    return answered;
}

bool ClarifyingQuestionBlockView::isEnabledForAnswers() const
{
    return !m_content.isAnswered() && !m_isBusy && !state().submitting;
}

// Finds the control that an answer with these ids is sent from: the submit button for several
// choices, the option's own row for a single choice. Returns null for an empty answer, an unknown
// id, or an option that is not on the page shown.
QWidget *ClarifyingQuestionBlockView::sendingControl(const std::vector<QString> &optionIds) const
{
    if (m_content.multiSelect)
        return m_submitButton;
    if (optionIds.empty())
        return nullptr;
    int at = -1;
    for (size_t i = 0; i < m_content.options.size() && at < 0; ++i)
        if (m_content.options[i].id == optionIds.front())
            at = int(i);
    // An id that was not found leaves `at` at -1, which lies below every page and so ends here
    // too.
    if (at < m_pager->window.first || at >= m_pager->window.end())
        return nullptr;
    // Only option rows advance the index; the dividers between them fail the cast and are skipped.
    // On a page starting at 20, option 22 is the third row but the fifth item of the layout.
    int index = m_pager->window.first;
    for (int i = 0; i < m_optionsLayout->count(); ++i) {
        if (auto *row = dynamic_cast<QuestionOptionRow *>(m_optionsLayout->itemAt(i)->widget())) {
            if (index++ == at)
                return row;
        }
    }
    return nullptr;
}

void ClarifyingQuestionBlockView::setContent(const ClarifyingQuestionContent &content, bool isBusy,
                                             const QString &stateKey)
{
    // Compared before the members are overwritten, otherwise the new content would be compared
    // with itself. The key counts as well: two questions with equal options still have separate
    // state.
    const bool sameOptions =
        m_stateKey == stateKey && m_content.options == content.options && m_content.multiSelect == content.multiSelect;
    m_content = content;
    m_isBusy = isBusy;
    m_stateKey = stateKey;
    m_prompt->setText(content.prompt);
    setAccessibleName(u"Question: "_s + boundedText(content.prompt));
    const TranscriptEntryWindow window = transcriptEntryWindow(int(content.options.size()), state().firstShown);
    // Rows are rebuilt only when the options, the state key or the page changed, or when none have
    // been made yet. A mere change of busy or answered keeps the row widgets, and with them the
    // keyboard focus, and goes straight to render().
    if (!sameOptions || window != m_pager->window || (m_optionsLayout->count() == 0 && window.count > 0))
        buildOptions();
    render();
}

void ClarifyingQuestionBlockView::showOptionsFrom(int first)
{
    // Asked first, because buildOptions() may hide the very button that was pressed.
    const bool hadFocus = pagerHasFocus(*m_pager);
    editState().firstShown = first;
    buildOptions();
    render();
    // Turning the page from the keyboard goes on to the options it brought; Tab reaches the
    // controls again after them.
    if (hadFocus) {
        for (int i = 0; i < m_optionsLayout->count(); ++i) {
            if (auto *row = dynamic_cast<QuestionOptionRow *>(m_optionsLayout->itemAt(i)->widget())) {
                row->setFocus(Qt::TabFocusReason);
                return;
            }
        }
        keepFocusOnPager(*m_pager, hadFocus);
    }
}

// A row for each option of the page shown (at most a page, however many options the question
// has); the selection and the answer are the question's, across its pages.
void ClarifyingQuestionBlockView::buildOptions()
{
    const TranscriptEntryWindow window = transcriptEntryWindow(int(m_content.options.size()), state().firstShown);
    // The pager takes the new window before any row is made: render() and sendingControl() count
    // the rows from m_pager->window.first, and a stale window would match rows with the wrong
    // options.
    m_pager->show(window);
    clearLayout(m_optionsLayout);
    QWidget *previous = m_pager->earlier;
    for (int i = window.first; i < window.end(); ++i) {
        const AskOption &option = m_content.options[size_t(i)];
        auto *row = new QuestionOptionRow(option.label, m_options);
        // The id is copied into the action because `option` refers into m_content, which the next
        // setContent() replaces while the row may live on.
        row->setAction([this, id = option.id] { tapOption(id); });
        m_optionsLayout->addWidget(row);
        // Shown at once in a shown block: the keyboard goes on to the first of them right away.
        row->QWidget::show();
        if (i + 1 < window.end())
            m_optionsLayout->addWidget(new VexlorHairlineDivider(m_options));
        // The options are made after the block's controls: without this Tab would meet "Show
        // next" and "Submit answers" before them and leave the block from the last option. The
        // keyboard follows the block as drawn: the options, the page controls, then the button.
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
    // Ends the chain earlier, rows, later, submit. With no rows `previous` is still the earlier
    // button, so the chain stays whole.
    QWidget::setTabOrder(previous, m_pager->later);
    QWidget::setTabOrder(m_pager->later, m_submitButton);
}

// Brings every widget in line with the state and content without creating or deleting any, so it
// can follow each change. The focus is released first, judged by the enabled and visible values
// about to be set.
void ClarifyingQuestionBlockView::render()
{
    const QStringList chosen = selected();
    const bool enabled = isEnabledForAnswers();
    const bool showsButton = !m_content.isAnswered() && m_content.multiSelect;
    const bool buttonEnabled = !chosen.isEmpty() && !m_isBusy && !state().submitting;
    releaseFocusIfLeaving(
        this, [&](QWidget *focus) { return focus == m_submitButton ? showsButton && buttonEnabled : enabled; },
        onFocusLeaving);
    // Counts options, not layout items, since dividers lie between the rows. With a page starting
    // at 20, layout item 0 is option 20, item 1 a divider and item 2 option 21.
    int optionIndex = m_pager->window.first;
    for (int i = 0; i < m_optionsLayout->count(); ++i) {
        auto *row = dynamic_cast<QuestionOptionRow *>(m_optionsLayout->itemAt(i)->widget());
        if (!row)
            continue;
        const bool isSelected = chosen.contains(m_content.options[size_t(optionIndex++)].id);
        // Once the question is closed or being sent, the chosen options stay at full strength and
        // the others fade to 0.45, so the answer can still be picked out.
        row->show(isSelected, m_content.multiSelect, enabled || isSelected ? 1.0 : 0.45);
        row->setEnabled(enabled);
    }
    m_summary->setVisible(m_content.isAnswered());
    m_summary->setText(answeredSummary(m_content));
    m_submitButton->setVisible(showsButton);
    m_submitButton->setEnabled(buttonEnabled);
    showFailure(m_failure, state().shownFailure(m_content));
    updateGeometry();
}

// A single choice is recorded and sent by the same tap; several choices only toggle and wait for
// the button. Ticks keep the order of tapping: from [a, c], a tap on a gives [c], and a following
// tap on b gives [c, b]. Unticking the last one stores an empty list, which disables the button.
void ClarifyingQuestionBlockView::tapOption(const QString &optionId)
{
    if (!isEnabledForAnswers())
        return;
    if (!m_content.multiSelect) {
        editState().selected = QStringList{optionId};
        submit({optionId});
        return;
    }
    QStringList chosen = selected();
    if (chosen.contains(optionId))
        chosen.removeAll(optionId);
    else
        chosen.append(optionId);
    editState().selected = chosen;
    render();
}

// Both ways in, the tap on a single choice and the submit button, meet the same checks here.
// `submitting` is set and rendered before onSubmit runs, so a second press finds the controls
// disabled and the guard closed. The flag is not cleared here: until the row's state is changed,
// the question stays locked.
void ClarifyingQuestionBlockView::submit(const std::vector<QString> &optionIds)
{
    if (optionIds.empty() || m_content.isAnswered() || m_isBusy || state().submitting)
        return;
    ClarifyingQuestionRowState &row = editState();
    row.submitting = true;
    row.failure.clear();
    render();
    if (onSubmit)
        onSubmit(optionIds);
}

// ---- secrets ----

SecretFieldBlockView::SecretFieldBlockView(RowStateMap *states, QWidget *parent) : QWidget(parent), m_states(states)
{
    QVBoxLayout *body = nullptr;
    QWidget *content = column(this, M::blockSpacing, &body);
    m_pager = std::make_unique<ConversationEntryPager>(
        content, [this](int first) { showSecretsFrom(first); }, u"secrets"_s);
    m_rows = column(content, M::blockSpacing, &m_rowsLayout);
    m_submitButton = new VexlorPrimaryButton(
        u"Submit secrets"_s, [this] { submit(); }, content);
    m_submitButton->setAccessibleName(u"Submit secrets"_s);
    m_stored = new VexlorLabel(u"Secrets stored"_s, M::blockNoteFont, VexlorColorTokens::textSecondary, content);
    m_failure = failureLine(content);
    body->addWidget(m_pager->earlier);
    body->addWidget(m_rows);
    body->addWidget(m_pager->later);
    body->addWidget(m_pager->caption);
    body->addWidget(m_submitButton);
    body->addWidget(m_stored);
    body->addWidget(m_failure);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new VexlorFlatSection(u"Secure input"_s, content, this));
}

// The fields are children and still exist in this body; QWidget deletes them only afterwards.
// Emptying them goes through showText(), so the change is not taken for typing and the values in
// the row's state are left alone.
SecretFieldBlockView::~SecretFieldBlockView()
{
    // Typed secrets do not outlive what shows them; the row's state keeps them for the block's
    // place in the transcript.
    clearFields();
}

void SecretFieldBlockView::clearFields()
{
    for (QLineEdit *field : std::as_const(m_fields))
        showText(field, QString());
}

// Puts text into a field without recording it as input: m_showing tells the textChanged handler to
// stand back. The earlier value is restored instead of false, so nested calls stay covered. Equal
// text is skipped because setText() moves the caret to the end: render() runs after every
// keystroke, and typing in the middle of a secret would otherwise jump.
void SecretFieldBlockView::showText(QLineEdit *field, const QString &text)
{
    if (field->text() == text)
        return;
    const bool wasShowing = std::exchange(m_showing, true);
    field->setText(text);
    m_showing = wasShowing;
}

const SecretFieldRowState &SecretFieldBlockView::state() const
{
    return m_states->value<SecretFieldRowState>(m_stateKey);
}

SecretFieldRowState &SecretFieldBlockView::editState()
{
    return m_states->edit<SecretFieldRowState>(m_stateKey);
}

void SecretFieldBlockView::setContent(const SecretFieldContent &content, bool isBusy, const QString &stateKey)
{
    const bool sameSecrets = m_stateKey == stateKey && m_content.secrets == content.secrets;
    // The fields still show the values of the row this view served before; they must go before the
    // key changes hands.
    if (m_stateKey != stateKey)
        clearFields();
    m_content = content;
    m_isBusy = isBusy;
    m_stateKey = stateKey;
    if (content.isSubmitted && !state().values.isEmpty()) {
        // Stored by the control plane: what was typed has no further use here.
        editState().finishSubmission(std::nullopt);
    }
    // The page is measured on the list without repeated keys, the same one buildFields() and
    // render() index. Using the raw count could offer entries that have no field.
    const TranscriptEntryWindow window = transcriptEntryWindow(int(shownSecrets(content).size()), state().firstShown);
    if (!sameSecrets || window != m_pager->window || (m_fields.isEmpty() && window.count > 0))
        buildFields();
    render();
}

// What was typed on the page being left is not lost: the values sit in the state under their
// secret's key, and buildFields() fills the fields from there when the page comes back.
void SecretFieldBlockView::showSecretsFrom(int first)
{
    const bool hadFocus = pagerHasFocus(*m_pager);
    editState().firstShown = first;
    buildFields();
    render();
    // Turning the page from the keyboard goes on to the first field it brought.
    if (hadFocus && !m_fields.isEmpty())
        m_fields.front()->setFocus(Qt::TabFocusReason);
    else
        keepFocusOnPager(*m_pager, hadFocus);
}

// A field for each secret of the page shown (at most a page, however many the request names).
void SecretFieldBlockView::buildFields()
{
    // These pointers refer into m_content.secrets and are good only until the content is replaced,
    // so they are fetched anew in each method and not kept.
    const std::vector<const SecretFieldSpecContent *> secrets = shownSecrets(m_content);
    const TranscriptEntryWindow window = transcriptEntryWindow(int(secrets.size()), state().firstShown);
    m_pager->show(window);
    // The order matters: the fields are emptied while they exist, the list forgets them, and only
    // then does clearLayout() delete the rows that own them. In another order m_fields would hold
    // dangling pointers.
    clearFields();
    m_fields.clear();
    clearLayout(m_rowsLayout);
    for (int i = window.first; i < window.end(); ++i) {
        const SecretFieldSpecContent &spec = *secrets[size_t(i)];
        QVBoxLayout *layout = nullptr;
        QWidget *row = column(m_rows, M::secretPartSpacing, &layout);
        layout->addWidget(new VexlorLabel(spec.name, M::blockTextFont, VexlorColorTokens::textPrimary, row));
        if (spec.description && !spec.description->isEmpty())
            layout->addWidget(
                new VexlorLabel(*spec.description, M::blockNoteFont, VexlorColorTokens::textSecondary, row));
        auto *field = new SecretLineEdit(row);
        // The field draws its placeholder on one line, eliding it again at every blink of the caret.
        field->setPlaceholderText(boundedText(spec.name, TextLines::one));
        field->setAccessibleName(boundedText(spec.name));
        showText(field, state().values.value(spec.key));
        // Every change but the block's own showing of the state: typed, pasted, or set by an
        // assistive technology through the field's editable text.
        connect(field, &QLineEdit::textChanged, this, [this, key = spec.key](const QString &text) {
            if (m_showing)
                return;
            // Recorded by key, so it does not matter which page or field widget the value came
            // from. A field that has been emptied stores an empty string, which render() and
            // submit() treat as not entered. Rendering at once lets the submit button follow each
            // keystroke.
            editState().values.insert(key, text);
            render();
        });
        layout->addWidget(new VexlorFieldContainer(field, row));
        m_fields.append(field);
        m_rowsLayout->addWidget(row);
        // A page turned in a shown block is shown at once: the keyboard goes on to its fields.
        row->show();
    }
    // Made after the block's controls, the fields would follow them in the Tab order: typing a
    // secret, Tab and Return would press whatever comes next, not "Submit secrets". The keyboard
    // follows the block as drawn: "Show previous", the fields (in the order they are made), "Show
    // next", then the button.
    if (!m_fields.isEmpty()) {
        QWidget::setTabOrder(m_fields.last(), m_pager->later);
        QWidget::setTabOrder(m_pager->later, m_submitButton);
    }
}

void SecretFieldBlockView::render()
{
    // A copy of the hash is cheap, as Qt shares its data until one side changes, and it gives the
    // whole pass one steady set of values.
    const QHash<QString, QString> typed = state().values;
    const bool fieldsEnabled = !m_content.isSubmitted && !m_isBusy && !state().sending;
    const bool buttonEnabled = !m_isBusy && !state().sending && secretsComplete(m_content, typed);
    // Disabling a field that is being typed in would drop the keyboard focus, so the block reports
    // it first. Fields close as soon as sending starts; the button also closes while the required
    // input is incomplete.
    releaseFocusIfLeaving(
        this,
        [&](QWidget *focus) {
            return focus == m_submitButton ? !m_content.isSubmitted && buttonEnabled : fieldsEnabled;
        },
        onFocusLeaving);
    const std::vector<const SecretFieldSpecContent *> secrets = shownSecrets(m_content);
    for (int index = 0; index < m_fields.size(); ++index) {
        // Fields are numbered within the page, secrets across the whole list: on a page starting
        // at 20, field 2 shows secret 22. The check below stops before reading past the end of the
        // list.
        const int at = m_pager->window.first + index;
        if (at >= int(secrets.size()))
            break;
        const SecretFieldSpecContent &spec = *secrets[size_t(at)];
        QLineEdit *field = m_fields[index];
        const QString value = typed.value(spec.key);
        // The state decides what a field shows, so values removed from the state disappear from
        // the screen here too.
        showText(field, value);
        field->setEnabled(fieldsEnabled);
        // Only whether something was entered is announced; the value itself is not passed to
        // assistive technologies here.
        setVexlorAccessibleValue(field, m_content.isSubmitted ? u"Submitted"_s
                                        : value.isEmpty()     ? u"Empty"_s
                                                              : u"Entered"_s);
    }
    m_submitButton->setVisible(!m_content.isSubmitted);
    m_submitButton->setEnabled(buttonEnabled);
    m_stored->setVisible(m_content.isSubmitted);
    showFailure(m_failure, state().shownFailure(m_content));
    updateGeometry();
}

// Keeps the first spec of each key, in the order given: keys A, B, A give A and B. Typed values
// are stored by key, so a second field for A would share and overwrite the value of the first. The
// pointers lead into `content`, which must outlive the result.
std::vector<const SecretFieldSpecContent *> SecretFieldBlockView::shownSecrets(const SecretFieldContent &content)
{
    std::vector<const SecretFieldSpecContent *> shown;
    QSet<QString> seen;
    for (const SecretFieldSpecContent &spec : content.secrets) {
        if (seen.contains(spec.key))
            continue;
        seen.insert(spec.key);
        shown.push_back(&spec);
    }
    return shown;
}

// The height of one field with its frame, found without building a row. A change of application
// font or style gives another cache key and so a fresh measurement; the old entry stays and serves
// again if the setting returns.
int SecretFieldBlockView::framedFieldHeight()
{
    // Qt's line edit takes its height from the style and its font; one probe per application font
    // and style gives it without a field of any row.
    static QHash<QString, int> heights;
    const QString key = QApplication::font().key() + u'|' + QApplication::style()->name();
    if (const auto found = heights.constFind(key); found != heights.constEnd())
        return *found;
    const SecretLineEdit probe(nullptr);
    // The padding is added twice, above and below the line edit.
    const int height = probe.sizeHint().height() + 2 * VexlorSpacing::md;
    heights.insert(key, height);
    return height;
}

void SecretFieldBlockView::submit()
{
    // Reads the values from the state and not from the fields, so secrets typed on other pages are
    // sent as well.
    const QHash<QString, QString> typed = state().values;
    if (m_isBusy || state().sending || m_content.isSubmitted || !secretsComplete(m_content, typed))
        return;
    std::map<QString, QString> sent;
    for (auto it = typed.constBegin(); it != typed.constEnd(); ++it) {
        // Values left empty are omitted, not sent as empty strings: from A empty, B "x" and C "y"
        // only B and C go out. Nothing is trimmed, since spaces can be part of a secret.
        if (!it.value().isEmpty())
            sent.emplace(it.key(), it.value()); // exactly as typed
    }
    // The fields keep what was typed until the control plane has taken it; meanwhile they and the
    // button rest, so what is sent is what is shown and it is sent once.
    SecretFieldRowState &row = editState();
    row.sending = true;
    row.failure.clear();
    render();
    // Called last, when the state already says `sending` and the controls show it, so the handler
    // meets a finished state whatever it does with the block.
    if (onSubmit)
        onSubmit(sent);
}

// ---- plan, todos, indexing ----

StatusListBlockView::StatusListBlockView(const QString &title, const QString &entries, int count,
                                         std::function<Entry(int index)> entryAt,
                                         const std::optional<QString> &fallbackText, RowStateMap *states,
                                         const QString &stateKey, QWidget *parent)
    : QWidget(parent), m_count(count), m_entryAt(std::move(entryAt)), m_states(states), m_stateKey(stateKey)
{
    // Builds the frame only. The first page is drawn by showPage() from the derived constructors,
    // because it calls spokenName(), and an override is not yet in place while the base is being
    // constructed.
    QVBoxLayout *body = nullptr;
    QWidget *content = column(this, TranscriptRowMetrics::statusRowSpacing, &body);
    m_pager = std::make_unique<ConversationEntryPager>(
        content, [this](int first) { showEntriesFrom(first); }, entries);
    m_rows = column(content, TranscriptRowMetrics::statusRowSpacing, &m_rowsLayout);
    body->addWidget(m_pager->earlier);
    body->addWidget(m_rows);
    body->addWidget(m_pager->later);
    body->addWidget(m_pager->caption);
    // This line lasts because showPage() clears the rows only when there are entries. A list that
    // has entries does not show the fallback text.
    if (count == 0 && fallbackText)
        m_rowsLayout->addWidget(
            new VexlorLabel(*fallbackText, TranscriptRowMetrics::statusFont, VexlorColorTokens::textPrimary, m_rows));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new VexlorFlatSection(title, content, this));
}

void StatusListBlockView::showEntriesFrom(int first)
{
    const bool hadFocus = pagerHasFocus(*m_pager);
    // Without a state map the page cannot be remembered, and showPage() then starts from entry 0.
    if (m_states)
        m_states->edit<TranscriptListRowState>(m_stateKey).firstShown = first;
    showPage();
    keepFocusOnPager(*m_pager, hadFocus);
}

// Draws the page named by the state and refreshes the spoken name. The pager is updated before
// spokenName() is called, so a name that mentions the page speaks of the new one.
void StatusListBlockView::showPage()
{
    const int first = m_states ? m_states->value<TranscriptListRowState>(m_stateKey).firstShown : 0;
    const TranscriptEntryWindow window = transcriptEntryWindow(m_count, first);
    m_pager->show(window);
    QStringList texts;
    if (m_count > 0) {
        clearLayout(m_rowsLayout);
        for (int i = window.first; i < window.end(); ++i) {
            // Entries are asked for only as they are shown, so a long list costs one page of
            // widgets and lookups, not its full length.
            const Entry entry = m_entryAt(i);
            QWidget *row = statusRow(entry.status, entry.text, m_rows);
            m_rowsLayout->addWidget(row);
            // A page turned in a shown block is shown at once, not at the next turn of the loop.
            row->show();
            texts.append(entry.text);
        }
    }
    setAccessibleName(boundedText(spokenName(texts)));
    updateGeometry();
}

// The steps are copied into the callback, since pages are drawn long after the caller's content
// may be gone. The spoken name uses the title if there is one; otherwise it counts all steps and
// not just the page, so three untitled steps read "Plan: 3 steps".
PlanProjectionBlockView::PlanProjectionBlockView(const PlanProjectionContent &content, RowStateMap *states,
                                                 const QString &stateKey, QWidget *parent)
    : StatusListBlockView(
          content.title.value_or(u"Plan"_s), u"plan steps"_s, int(content.steps.size()),
          [steps = content.steps](int index) {
              const PlanStepContent &step = steps[size_t(index)];
              return Entry{planStepSymbol(step.status), step.text};
          },
          std::nullopt, states, stateKey, parent),
      m_name(u"Plan: "_s +
             (content.title ? boundedText(*content.title) : QString::number(content.steps.size()) + u" steps"_s))
{
    // Has to come last: m_name must be set and this class's spokenName() in force before the page
    // asks for the name.
    showPage();
}

// The texts of the page are ignored, so turning pages leaves the plan's name as it is.
QString PlanProjectionBlockView::spokenName(const QStringList &) const
{
    return m_name;
}

// The to-dos are copied into the callback for the same reason as the plan's steps. The fallback
// text is passed on in any case and shows only if the list is empty.
TodoProjectionBlockView::TodoProjectionBlockView(const std::vector<TodoItemContent> &todos, const QString &fallbackText,
                                                 RowStateMap *states, const QString &stateKey, QWidget *parent)
    : StatusListBlockView(
          u"Progress"_s, u"to-dos"_s, int(todos.size()),
          [todos](int index) {
              const TodoItemContent &todo = todos[size_t(index)];
              return Entry{todoSymbol(todo.status), todo.text};
          },
          fallbackText, states, stateKey, parent)
{
    showPage();
}

QString TodoProjectionBlockView::spokenName(const QStringList &texts) const
{
    // The to-dos of the page shown, and where that page stands in a long list.
    const TranscriptEntryWindow window = shownEntries();
    // The position is added in brackets only for a list of more than one page; a short list is
    // read as its summary alone.
    return u"Todos: "_s + spokenSummary(texts) +
           (window.paged() ? u" ("_s + transcriptEntryWindowCaption(window) + u")"_s : QString());
}

namespace {

// One capsule of indexing status. It is a button when a tap leads somewhere, and otherwise plain
// text to assistive technologies and outside the Tab order, although both look alike.
class IndexingCapsule : public VexlorButtonBase {
public:
    // Its text is bounded as its row measures it (CapsuleItem): a status is the service's word.
    IndexingCapsule(const QString &text, bool tappable, QWidget *parent)
        : VexlorButtonBase(VexlorPressStyle::quietFill, parent), m_text(boundedTrimmedText(text))
    {
        setQuietFillShape(VexlorQuietFillShape::rounded(14));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(M::capsulePaddingX, M::capsulePaddingY, M::capsulePaddingX, M::capsulePaddingY);
        auto *label = new VexlorLabel(m_text, M::capsuleFont, VexlorColorTokens::textSecondary, this);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(label, 0, Qt::AlignVCenter);
        setMinimumHeight(M::capsuleMinHeight);
        setAccessibleName(boundedText(m_text));
        setAccessibleDescription(tappable ? u"Open project settings"_s : QString());
        setProperty("vexlorAccessibleKind", tappable ? u"button"_s : u"label"_s);
        setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    }
    // expandedTo() with a width of 0 raises the height alone and leaves the width to the text.
    QSize sizeHint() const override { return layout()->totalSizeHint().expandedTo(QSize(0, M::capsuleMinHeight)); }

private:
    QString m_text;
};

} // namespace

IndexingProgressBlockView::IndexingProgressBlockView(const IndexingProgressContent &content,
                                                     std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(M::capsuleSpacing);
    // One capsule per pill, and all of them run the same onTap. The callback's presence decides
    // whether they are tappable at all.
    for (const IndexingPillContent &pill : content.pills()) {
        auto *capsule = new IndexingCapsule(pill.displayText(), bool(onTap), this);
        setVexlorId(capsule, u"conversation.indexing."_s + pill.id);
        if (onTap)
            capsule->setAction(onTap);
        else
            capsule->setEnabled(true);
        row->addWidget(capsule);
    }
    // Takes up the spare width, so the capsules keep their own size at the leading edge.
    row->addStretch(1);
}

// ---- pills ----

namespace {

// A suggestion the user can send with one tap. The bar reuses these widgets for later suggestions,
// so a pill's label and action may change during its life.
class PillButton : public VexlorButtonBase {
public:
    PillButton(const QString &label, QWidget *parent) : VexlorButtonBase(VexlorPressStyle::quietFill, parent)
    {
        setQuietFillShape(VexlorQuietFillShape::rounded(14));
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(VexlorSpacing::md, VexlorSpacing::xs, VexlorSpacing::md, VexlorSpacing::xs);
        m_text = new VexlorLabel(label, VexlorTypography::caption, VexlorColorTokens::textSecondary, this);
        m_text->setLineLimit(1);
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The button is taller than its label line: the label sits in the capsule's middle.
        layout->addWidget(m_text, 0, Qt::AlignVCenter);
        setMinimumHeight(44);
        setAccessibleName(boundedText(label));
        setAccessibleDescription(u"Send suggestion"_s);
        setProperty("vexlorAccessibleKind", u"button"_s);
    }
    // Shows another suggestion in this pill (the bar reusing it).
    void setLabel(const QString &label)
    {
        m_text->setText(label);
        setAccessibleName(boundedText(label));
        // A new label has another width, so the strip has to ask for the size again or the text
        // would be laid out at the old one.
        updateGeometry();
    }
    // A label needing 80 by 28 gives a pill of 80 by 44: only the height is raised, matching the
    // minimum height set above.
    QSize sizeHint() const override { return layout()->totalSizeHint().expandedTo(QSize(0, 44)); }

private:
    VexlorLabel *m_text;
};

} // namespace

SuggestionPillsBarView::SuggestionPillsBarView(QWidget *parent) : QWidget(parent)
{
    setAccessibleName(u"Suggestions"_s);
    auto *scroll = new VexlorFocusFollowingScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The bars are only hidden; the strip can still be wider than the view.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    // The pills are the stops; the strip that holds them is not one.
    scroll->setFocusPolicy(Qt::NoFocus);
    m_strip = new QWidget(scroll);
    auto *row = new QHBoxLayout(m_strip);
    row->setContentsMargins(VexlorSpacing::xl, VexlorSpacing::xs, VexlorSpacing::xl, VexlorSpacing::xs);
    row->setSpacing(VexlorSpacing::sm);
    // The pills go before it, so they sit at the leading edge.
    row->addStretch(1);
    scroll->setWidget(m_strip);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Fixed, so the bar keeps its height whatever it holds: 44 for a pill and 8 over for the
    // strip's upper and lower margins.
    setFixedHeight(52);
}

// Matches buttons and suggestions by position. Going from three pills to two relabels the first
// two and hides the third, which stays in the strip and is used again when a longer list arrives.
// An equal list changes nothing.
void SuggestionPillsBarView::setPills(const std::vector<SuggestionPillContent> &pills)
{
    if (pills == m_pills)
        return;
    m_pills = pills;
    // The pills in place are reused in order; those past the new list hide.
    auto *layout = static_cast<QHBoxLayout *>(m_strip->layout());
    // Collected before any pill is added, and includes those hidden by an earlier, shorter list.
    // The cast leaves out the stretch, which has no widget.
    QList<PillButton *> buttons;
    for (int i = 0; i < layout->count(); ++i)
        if (auto *button = dynamic_cast<PillButton *>(layout->itemAt(i)->widget()))
            buttons << button;
    for (size_t i = 0; i < pills.size(); ++i) {
        const SuggestionPillContent &pill = pills[i];
        PillButton *button = nullptr;
        if (qsizetype(i) < buttons.size()) {
            button = buttons[qsizetype(i)];
            button->setLabel(pill.label);
        } else {
            button = new PillButton(pill.label, m_strip);
            // Before the trailing stretch.
            layout->insertWidget(layout->count() - 1, button);
        }
        // Set anew on reused buttons too, otherwise they would send the suggestion they showed
        // before. The pill is copied because the caller's vector may not live until the tap; onTap
        // is looked up at the tap, so it can be set or replaced later.
        button->setAction([this, pill] {
            if (onTap)
                onTap(pill);
        });
        button->show();
    }
    if (buttons.size() > qsizetype(pills.size())) {
        const QList<PillButton *> going = buttons.mid(qsizetype(pills.size()));
        // Runs before the hiding below, while the focus still rests on the pill that is about to
        // go. A pill that is reused keeps the focus, though its suggestion may be a new one.
        releaseFocusIfLeaving(
            m_strip,
            [&](QWidget *focus) {
                return std::none_of(going.cbegin(), going.cend(), [focus](QWidget *pill) { return pill == focus; });
            },
            onFocusLeaving);
        for (PillButton *button : going)
            button->hide();
    }
}

} // namespace vexlor

#include "moc_ConversationBlocks.cpp"
