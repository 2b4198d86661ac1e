#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/widgets/VexlorRowStates.h"
#include "VexlorOS/screens/session/ConversationTranscriptRowStates.h"
#include "VexlorOS/sessions/ConversationV2Content.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace vexlor {

class VexlorLabel;
class VexlorPrimaryButton;
class VexlorQuietButton;

// The controls of a block whose list from the agent is shown a page at a time (see
// transcriptEntryPage): "Show previous 50" over the entries, "Show next 50" and "Showing 51–100 of
// 5,000" under them, each in the block's column. All hidden while the list fits one page.
struct ConversationEntryPager {
    // `entries` names what the block pages through ("plan steps", "to-dos"): the buttons read
    // "Show next 50 to-dos", so a plan's and a to-do list's read apart; they show "Show next 50".
    ConversationEntryPager(QWidget *parent, std::function<void(int first)> turn, QString entries);
    void show(const TranscriptEntryWindow &window);

    VexlorQuietButton *earlier;
    VexlorQuietButton *later;
    VexlorLabel *caption;
    TranscriptEntryWindow window;
    QString entries;
};

// A tinted symbol of a fixed size, repainted from the theme.
class ConversationSymbol : public QWidget {
    Q_OBJECT
public:
    ConversationSymbol(QString name, int pixelSize, VexlorColor color, QWidget *parent = nullptr);
    void setSymbol(const QString &name, VexlorColor color);
    QString name() const { return m_name; }
    // Turns the drawing about its centre (degrees, clockwise).
    void setRotation(double degrees);
    double rotation() const { return m_rotation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_size;
    VexlorColor m_color;
    double m_rotation = 0;
};

// A clarifying question with its options. One tap answers a single-choice question; a multi-choice
// question collects ticks and sends them with "Submit answers". The selection, the sent flag and
// the last failure live in the list's row state (ClarifyingQuestionRowState under the row's key),
// so a recycled row shows them again; the owner reopens a question whose answer failed there.
class ClarifyingQuestionBlockView : public QWidget {
    Q_OBJECT
public:
    ClarifyingQuestionBlockView(RowStateMap *states, QWidget *parent = nullptr);
    void setContent(const ClarifyingQuestionContent &content, bool isBusy, const QString &stateKey);
    std::function<void(const std::vector<QString> &optionIds)> onSubmit;
    // Called before the block rests or hides the control that holds the keyboard focus (an
    // option once answered, "Submit secrets" once sent), so the screen gives the focus a place:
    // Qt would pass it on through the window. `fromKeyboard`: the control showed its ring.
    std::function<void(bool fromKeyboard)> onFocusLeaving;

    void tapOption(const QString &optionId);
    void submit(const std::vector<QString> &optionIds);
    bool isEnabledForAnswers() const;
    // The control that sends `optionIds` again: "Submit answers" for a multi-choice question, else
    // the option's row while its page is shown; null for none.
    QWidget *sendingControl(const std::vector<QString> &optionIds) const;
    // The options shown now: a page of a long list.
    TranscriptEntryWindow shownOptions() const { return m_pager->window; }
    // Shows the page of options that holds `first`.
    void showOptionsFrom(int first);
    const ConversationEntryPager &pager() const { return *m_pager; }
    // The failure of the last answer, shown under the options until the next answer is sent.
    VexlorLabel *failureLabel() const { return m_failure; }

private:
    const ClarifyingQuestionRowState &state() const;
    ClarifyingQuestionRowState &editState();
    QStringList selected() const;
    void buildOptions();
    void render();

    RowStateMap *m_states;
    QString m_stateKey;
    ClarifyingQuestionContent m_content;
    bool m_isBusy = false;
    VexlorLabel *m_prompt;
    QWidget *m_options;
    QVBoxLayout *m_optionsLayout;
    std::unique_ptr<ConversationEntryPager> m_pager;
    VexlorLabel *m_summary;
    VexlorPrimaryButton *m_submitButton;
    VexlorLabel *m_failure;
};

// A request for secrets: one masked field per secret. Typed values live in the row state
// (SecretFieldRowState under the row's key; never in a log, an objectName or an accessible text)
// until the control plane has taken them: a submission that fails leaves them in place, with the
// failure beside the block, ready to be sent again; the owner finishes a submission there. They
// are cleared once the secrets are stored, when the row leaves and when the view goes.
class SecretFieldBlockView : public QWidget {
    Q_OBJECT
public:
    SecretFieldBlockView(RowStateMap *states, QWidget *parent = nullptr);
    ~SecretFieldBlockView() override;
    void setContent(const SecretFieldContent &content, bool isBusy, const QString &stateKey);
    std::function<void(const std::map<QString, QString> &values)> onSubmit;
    // Called before the block rests or hides the control that holds the keyboard focus (an
    // option once answered, "Submit secrets" once sent), so the screen gives the focus a place:
    // Qt would pass it on through the window. `fromKeyboard`: the control showed its ring.
    std::function<void(bool fromKeyboard)> onFocusLeaving;

    void submit();
    // The fields of the page shown: a request for thousands of secrets makes a page of them at a
    // time, the values typed on every page kept together in the row state.
    QList<QLineEdit *> fields() const { return m_fields; }
    TranscriptEntryWindow shownFields() const { return m_pager->window; }
    // Shows the page of secrets that holds `first`.
    void showSecretsFrom(int first);
    const ConversationEntryPager &pager() const { return *m_pager; }
    VexlorPrimaryButton *submitButton() const { return m_submitButton; }
    // The failure of the last submission, shown under the button until the next one.
    VexlorLabel *failureLabel() const { return m_failure; }

    // The secrets that get a field: the first of each key, in order.
    static std::vector<const SecretFieldSpecContent *> shownSecrets(const SecretFieldContent &content);
    // The height of one masked field in its frame, as the style draws a line edit in the
    // application's font.
    static int framedFieldHeight();

private:
    const SecretFieldRowState &state() const;
    SecretFieldRowState &editState();
    void render();
    void buildFields();
    // Shows `text` in `field` without taking it as the user's input.
    void showText(QLineEdit *field, const QString &text);
    void clearFields();

    RowStateMap *m_states;
    QString m_stateKey;
    SecretFieldContent m_content;
    bool m_isBusy = false;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    std::unique_ptr<ConversationEntryPager> m_pager;
    QList<QLineEdit *> m_fields;
    bool m_showing = false; // the block itself is setting a field's text
    VexlorPrimaryButton *m_submitButton;
    VexlorLabel *m_stored;
    VexlorLabel *m_failure;
};

// The symbol and tint of a plan step or a todo.
struct ConversationStatusSymbol {
    QString symbol;
    VexlorColor color;
    bool operator==(const ConversationStatusSymbol &) const = default;
};
ConversationStatusSymbol planStepSymbol(const QString &status);
ConversationStatusSymbol todoSymbol(const QString &status);

// A titled list of entries with a status symbol each, a page at a time (the page shown is the row
// state TranscriptListRowState under `stateKey`), or a fallback text when it has none.
class StatusListBlockView : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        ConversationStatusSymbol status;
        QString text;
    };
    // The `count` entries, each made by `entryAt` when its page is shown; `fallbackText` in their
    // place when there are none.
    StatusListBlockView(const QString &title, const QString &entries, int count,
                        std::function<Entry(int index)> entryAt, const std::optional<QString> &fallbackText,
                        RowStateMap *states, const QString &stateKey, QWidget *parent = nullptr);
    QString stateKey() const { return m_stateKey; }
    TranscriptEntryWindow shownEntries() const { return m_pager->window; }
    // Shows the page of entries that holds `first`.
    void showEntriesFrom(int first);
    const ConversationEntryPager &pager() const { return *m_pager; }

protected:
    // The block's accessible name for the entries `texts` of the page shown.
    virtual QString spokenName(const QStringList &texts) const = 0;
    void showPage();

private:
    int m_count;
    std::function<Entry(int index)> m_entryAt;
    RowStateMap *m_states;
    QString m_stateKey;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    std::unique_ptr<ConversationEntryPager> m_pager;
};

// The plan as a titled list of steps with a status symbol each.
class PlanProjectionBlockView : public StatusListBlockView {
    Q_OBJECT
public:
    PlanProjectionBlockView(const PlanProjectionContent &content, RowStateMap *states, const QString &stateKey,
                            QWidget *parent = nullptr);

protected:
    QString spokenName(const QStringList &texts) const override;

private:
    QString m_name;
};

// The todo list under "Progress", or the fallback text when it is empty.
class TodoProjectionBlockView : public StatusListBlockView {
    Q_OBJECT
public:
    TodoProjectionBlockView(const std::vector<TodoItemContent> &todos, const QString &fallbackText, RowStateMap *states,
                            const QString &stateKey, QWidget *parent = nullptr);

protected:
    QString spokenName(const QStringList &texts) const override;
};

// One capsule per indexing engine that is busy or in trouble; each opens the project settings when
// `onTap` is given.
class IndexingProgressBlockView : public QWidget {
    Q_OBJECT
public:
    IndexingProgressBlockView(const IndexingProgressContent &content, std::function<void()> onTap,
                              QWidget *parent = nullptr);
};

// The suggested follow-up prompts above the composer.
class SuggestionPillsBarView : public QWidget {
    Q_OBJECT
public:
    explicit SuggestionPillsBarView(QWidget *parent = nullptr);
    void setPills(const std::vector<SuggestionPillContent> &pills);
    std::function<void(const SuggestionPillContent &)> onTap;
    // Called before a pill that holds the keyboard focus hides (fewer suggestions): see the blocks'.
    std::function<void(bool fromKeyboard)> onFocusLeaving;

private:
    QWidget *m_strip;
    std::vector<SuggestionPillContent> m_pills;
};

} // namespace vexlor
