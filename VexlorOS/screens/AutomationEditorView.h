#pragma once

#include "VexlorOS/design/widgets/VexlorScaffold.h"
#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/model/ContextTypes.h"

#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QVBoxLayout;

namespace vexlor {

class AutomationRunHistoryView;

class SheetBinding;
class VexlorFieldContainer;
class VexlorInlineError;
class VexlorLabel;
class VexlorQuietButton;
class VexlorRenderScheduler;
class VexlorTaskScope;
class VexlorToggle;

namespace AutomationEditorParts {
class PickerField;
}

// Creates a new automation for a project, or edits one: name, prompt, enabled, schedule and time
// zone, model; for an existing one also its run history and Run now. Edits the store's draft in
// place. Each time it is shown it opens its automation in the store itself (once per showing: a
// host must not do it too, or two overlapping openings could overwrite what the user typed).
class AutomationEditorView : public VexlorScreenScaffold {
    Q_OBJECT

public:
    enum class EditorField { name, prompt, cron };
    using OnSaved = std::function<void()>;
    using OnOpenSession = std::function<void(const QString &sessionId)>;

    AutomationEditorView(AutomationsStore *store, std::optional<QString> automationId, OnSaved onSaved,
                         OnOpenSession onOpenSession, QWidget *parent = nullptr);
    ~AutomationEditorView() override;

    AutomationsStore *store() const { return m_store; }
    const std::optional<QString> &automationId() const { return m_automationId; }

    // View state.
    bool forceCustomSchedule() const { return m_forceCustomSchedule; }
    bool showTzPicker() const { return m_showTzPicker; }
    const QString &tzQuery() const { return m_tzQuery; }
    std::optional<EditorField> focusedField() const;

    // The controls, for hosts and tests.
    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *promptField() const { return m_prompt; }
    VexlorToggle *enabledToggle() const { return m_enabled; }
    QWidget *scheduleField() const;
    QWidget *timeZoneField() const;
    QLineEdit *cronField() const { return m_cron; }
    QWidget *cronContainer() const;
    VexlorLabel *summaryLabel() const { return m_summary; }
    QComboBox *modelPicker() const { return m_model; }
    VexlorQuietButton *saveButton() const { return m_save; }
    VexlorQuietButton *runNowButton() const { return m_runNow; }
    AutomationRunHistoryView *runHistory() const { return m_history; }
    // The open time-zone sheet, if any.
    QWidget *timeZoneSheet() const;

    // What the schedule menu's entries do: a preset writes its cron; "Custom…" holds the menu on
    // itself and moves the focus to the cron field.
    void choosePreset(int preset);
    // What the time-zone field does: empties the search and opens the sheet.
    void openTimeZonePicker();
    void saveTapped();
    void runNowTapped();

private:
    void render();
    void renderModelPicker();
    void renderError();
    void editDraft(const std::function<void(AutomationEditorDraft &)> &change);
    void setShowTzPicker(bool shown);
    void rebuildScheduleMenu();
    void fitPromptHeight();

    QPointer<AutomationsStore> m_store;
    std::optional<QString> m_automationId;
    OnSaved m_onSaved;
    OnOpenSession m_onOpenSession;

    bool m_forceCustomSchedule = false;
    bool m_showTzPicker = false;
    QString m_tzQuery;

    VexlorInlineError *m_errorCard = nullptr;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_prompt = nullptr;
    VexlorToggle *m_enabled = nullptr;
    AutomationEditorParts::PickerField *m_schedule = nullptr;
    AutomationEditorParts::PickerField *m_timeZone = nullptr;
    QMenu *m_scheduleMenu = nullptr;
    VexlorFieldContainer *m_cronBox = nullptr;
    QLineEdit *m_cron = nullptr;
    VexlorLabel *m_summary = nullptr;
    QComboBox *m_model = nullptr;
    std::vector<CatalogEntry> m_shownCatalog;
    VexlorQuietButton *m_save = nullptr;
    VexlorQuietButton *m_runNow = nullptr;
    AutomationRunHistoryView *m_history = nullptr;
    VexlorRenderScheduler *m_scheduler;
    VexlorTaskScope *m_scope;
    SheetBinding *m_tzBinding;
};

} // namespace vexlor
