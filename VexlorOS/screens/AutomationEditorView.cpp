#include "VexlorOS/screens/AutomationEditorView.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorAccessibleActions.h"
#include "VexlorOS/design/widgets/VexlorAnnouncer.h"
#include "VexlorOS/design/widgets/VexlorButtons.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorRenderScheduler.h"
#include "VexlorOS/design/widgets/VexlorSheet.h"
#include "VexlorOS/design/widgets/VexlorStateViews.h"
#include "VexlorOS/design/widgets/VexlorSymbol.h"
#include "VexlorOS/design/widgets/VexlorTaskScope.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/inbox/AutomationScheduleSummary.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/inbox/AutomationsStore.h"
#include "VexlorOS/model/AccessibleText.h"
#include "VexlorOS/screens/AutomationEditorLogic.h"
#include "VexlorOS/screens/AutomationRows.h"
#include "VexlorOS/screens/AutomationRunHistoryView.h"
#include "VexlorOS/screens/AutomationTimeZoneSheet.h"
#include "VexlorOS/screens/ProjectScreensKit.h"
#include "VexlorOS/screens/ScreenAction.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace AutomationEditorParts {

namespace {

// The height of a picker's label: one body line, at least 20 points.
int pickerLabelHeight()
{
    const QFont font = VexlorTheme::instance().font(VexlorTypography::body);
    return std::max(VexlorLayout::size20, int(std::ceil(QFontMetricsF(font).height())));
}

// What a picker shows inside its field: the value (body, primary, one line) and the up-down
// chevron (caption, tertiary) at the trailing edge.
void paintPickerLabel(QPainter &painter, const QRect &area, const QString &value)
{
    const VexlorTheme &theme = VexlorTheme::instance();
    const QFont font = theme.font(VexlorTypography::body);
    const int chevron = theme.font(VexlorTypography::caption).pixelSize();
    const QRectF text(area.left(), area.top() + (area.height() - QFontMetricsF(font).height()) / 2,
                      area.width() - chevron - VexlorSpacing::xs, QFontMetricsF(font).height());
    painter.setPen(theme.color(VexlorColorTokens::textPrimary));
    VexlorText::draw(painter, text, value, font, 1);
    VexlorPainting::symbol(
        painter, QRectF(area.right() + 1 - chevron, area.top() + (area.height() - chevron) / 2.0, chevron, chevron),
        u"chevron.up.chevron.down"_s, chevron, VexlorColorTokens::textTertiary);
}

} // namespace

// The label of the schedule menu and of the time-zone field, the whole area one button.
class PickerField : public VexlorButtonBase {
public:
    PickerField(const QString &accessibleLabel, std::function<void()> action) : VexlorButtonBase(VexlorPressStyle::none)
    {
        setAccessibleName(accessibleLabel);
        setAction(std::move(action));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QString value() const { return m_value; }
    void setValue(const QString &value)
    {
        if (value == m_value)
            return;
        m_value = value;
        setVexlorAccessibleValue(this, value);
        update();
    }

    QSize sizeHint() const override { return {120, pickerLabelHeight()}; }
    QSize minimumSizeHint() const override { return {40, sizeHint().height()}; }

    // The field surface around the label, which draws this control's focus ring.
    void setSurface(VexlorFieldContainer *surface) { m_surface = surface; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintPickerLabel(painter, rect(), m_value);
    }
    // The label fills the whole control, so a ring along its edge would run through the text and
    // the chevron: the ring goes around the field's surface, clear of both.
    void paintFocusRing(QPainter &) const override {}
    void focusInEvent(QFocusEvent *event) override
    {
        VexlorButtonBase::focusInEvent(event);
        if (m_surface)
            m_surface->setFocused(showsFocusRing());
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        VexlorButtonBase::focusOutEvent(event);
        if (m_surface)
            m_surface->setFocused(showsFocusRing());
    }

private:
    QString m_value;
    QPointer<VexlorFieldContainer> m_surface;
};

// The model picker: Qt's combo box for its keyboard handling and its list, drawn as the other
// pickers of the form inside the same field surface (the system combo box would bring a square
// frame and a fill of its own).
class ModelPicker : public QComboBox {
public:
    ModelPicker()
    {
        setVexlorPicker(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(VexlorTheme::instance().font(VexlorTypography::body));
        connect(&VexlorTheme::instance(), &VexlorTheme::changed, this, [this](VexlorTheme::Aspects aspects) {
            if (aspects & VexlorTheme::Aspect::textScale) {
                setFont(VexlorTheme::instance().font(VexlorTypography::body));
                updateGeometry();
            }
            update();
        });
    }

    QSize sizeHint() const override { return {QComboBox::sizeHint().width(), pickerLabelHeight()}; }
    QSize minimumSizeHint() const override { return {40, pickerLabelHeight()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintPickerLabel(painter, rect(), currentText());
    }
};

} // namespace AutomationEditorParts

using AutomationEditorParts::PickerField;

namespace {

constexpr int blockSpacing = VexlorSpacing::xl;   // 20 between blocks
constexpr int sectionSpacing = VexlorSpacing::md; // 12 inside sections

void styleEditor(QWidget *editor)
{
    editor->setFont(VexlorTheme::instance().font(VexlorTypography::body));
    vexlorShowSurfaceThrough(editor);
    QObject::connect(&VexlorTheme::instance(), &VexlorTheme::changed, editor, [editor](VexlorTheme::Aspects aspects) {
        if (aspects & VexlorTheme::Aspect::textScale)
            editor->setFont(VexlorTheme::instance().font(VexlorTypography::body));
    });
}

// A single-line field in the body style on the field surface.
QLineEdit *lineField(const QString &placeholder, const QString &accessibleName)
{
    auto *field = new QLineEdit;
    field->setFrame(false);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    styleEditor(field);
    return field;
}

// A field surface that shows the focused treatment only when told: it watches a holder that never
// takes focus, while the control inside says when its focus shows.
VexlorFieldContainer *unfocusedContainer(QWidget *control)
{
    auto *holder = new QWidget;
    holder->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    return new VexlorFieldContainer(holder);
}

// A titled section: the title (title 2, semibold) and its controls, 12 apart.
QWidget *section(const QString &title, const std::vector<QWidget *> &controls)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sectionSpacing);
    auto *header = new VexlorLabel(title, VexlorTypography::title);
    layout->addWidget(header);
    for (QWidget *control : controls)
        layout->addWidget(control);
    return box;
}

// A control with 8 points of space above and below it.
QWidget *padded(QLayout *content)
{
    auto *box = new QWidget;
    box->setLayout(content);
    content->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
    return box;
}

} // namespace

AutomationEditorView::AutomationEditorView(AutomationsStore *store, std::optional<QString> automationId,
                                           OnSaved onSaved, OnOpenSession onOpenSession, QWidget *parent)
    : VexlorScreenScaffold(automationId ? u"Edit automation"_s : u"New automation"_s, u"S-AUTOMATION-EDIT"_s,
                           AutomationRows::screenContent(), parent),
      m_store(store), m_automationId(std::move(automationId)), m_onSaved(std::move(onSaved)),
      m_onOpenSession(std::move(onOpenSession)),
      m_scheduler(new VexlorRenderScheduler([this](VexlorRenderScheduler::Regions) { render(); }, this)),
      m_scope(new VexlorTaskScope(this))
{
    auto *outer = new QVBoxLayout(content());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The toolbar: Save at the confirmation place. The title is the window toolbar's, where every
    // pushed screen shows it.
    auto *toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(VexlorSpacing::lg, VexlorSpacing::md, VexlorSpacing::lg, VexlorSpacing::md);
    toolbar->addStretch(1);
    m_save = new VexlorQuietButton(u"Save"_s, [this] { saveTapped(); });
    m_save->setAccessibleName(u"Save automation"_s);
    m_save->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    toolbar->addWidget(m_save, 0, Qt::AlignVCenter);
    outer->addLayout(toolbar);

    // The shared scrolling page: no Tab stop of its own, Tab goes from field to field.
    auto *page = new VexlorCanvas;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(VexlorSpacing::lg, 0, VexlorSpacing::lg, VexlorSpacing::xxl);
    column->setSpacing(blockSpacing);
    outer->addWidget(vexlorScrollArea(page), 1);

    // 1. The error card, shown while there is an error.
    auto *errorHolder = new QWidget;
    auto *errorSlot = new QVBoxLayout(errorHolder);
    errorSlot->setContentsMargins(0, 0, 0, 0);
    m_errorCard =
        new VexlorInlineError(u"Couldn't save"_s, QString(), std::nullopt, nullptr, std::nullopt, std::nullopt);
    errorSlot->addWidget(m_errorCard);
    errorHolder->setVisible(false);
    column->addWidget(errorHolder);

    // 2. Details.
    // The fields show the name and the prompt bounded (the automation's may come from anywhere); the
    // draft keeps them whole until the user changes what a field shows.
    m_name = lineField(u"Name"_s, u"Name"_s);
    connectVexlorFieldText(
        m_name, this, [this] { return m_store ? boundedWholeText(m_store->draft().name) : QString(); },
        [this](const QString &text) { editDraft([&text](AutomationEditorDraft &d) { d.name = text; }); });

    m_prompt = new QPlainTextEdit;
    m_prompt->setFrameShape(QFrame::NoFrame);
    m_prompt->setPlaceholderText(u"Prompt"_s);
    m_prompt->setAccessibleName(u"Prompt"_s);
    m_prompt->setTabChangesFocus(true);
    m_prompt->document()->setDocumentMargin(0);
    m_prompt->viewport()->setAutoFillBackground(false);
    styleEditor(m_prompt);
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        fitPromptHeight();
        const QString text = m_prompt->toPlainText();
        if (m_store && text != boundedEditText(m_store->draft().prompt))
            editDraft([&text](AutomationEditorDraft &d) { d.prompt = text; });
    });

    auto *enabledRow = new QHBoxLayout;
    enabledRow->addWidget(new VexlorLabel(u"Enabled"_s), 1, Qt::AlignVCenter);
    m_enabled = new VexlorToggle(u"Enabled"_s);
    enabledRow->addWidget(m_enabled, 0, Qt::AlignVCenter);
    connect(m_enabled, &QAbstractButton::toggled, this,
            [this](bool on) { editDraft([on](AutomationEditorDraft &d) { d.enabled = on; }); });

    column->addWidget(section(
        u"Details"_s, {new VexlorFieldContainer(m_name), new VexlorFieldContainer(m_prompt), padded(enabledRow)}));

    // 3. Schedule.
    m_scheduleMenu = new QMenu(this);
    m_scheduleMenu->setAccessibleName(u"Schedule"_s);
    connect(m_scheduleMenu, &QMenu::aboutToShow, this, [this] { rebuildScheduleMenu(); });
    m_schedule = new PickerField(u"Schedule"_s, [this] {
        rebuildScheduleMenu();
        m_scheduleMenu->popup(m_schedule->mapToGlobal(QPoint(0, m_schedule->height())));
    });
    m_timeZone = new PickerField(u"Time zone"_s, [this] { openTimeZonePicker(); });
    auto *pickers = new QWidget;
    auto *pickerRow = new QHBoxLayout(pickers);
    pickerRow->setContentsMargins(0, 0, 0, 0);
    pickerRow->setSpacing(VexlorSpacing::sm);
    for (PickerField *picker : {m_schedule, m_timeZone}) {
        VexlorFieldContainer *surface = unfocusedContainer(picker);
        picker->setSurface(surface);
        pickerRow->addWidget(surface, 1, Qt::AlignVCenter);
    }

    m_cron = lineField(u"Cron"_s, u"Cron expression"_s);
    connectVexlorFieldText(
        m_cron, this, [this] { return m_store ? m_store->draft().cron : QString(); },
        [this](const QString &text) { editDraft([&text](AutomationEditorDraft &d) { d.cron = text; }); });
    m_cronBox = new VexlorFieldContainer(m_cron);

    m_summary = new VexlorLabel(QString(), VexlorTypography::subheadline, VexlorColorTokens::textSecondary);
    m_summary->setContentsMargins(0, VexlorSpacing::sm, 0, VexlorSpacing::sm);
    column->addWidget(section(u"Schedule"_s, {pickers, m_cronBox, m_summary}));

    // 4. Model. Only a choice of the user writes the draft: refilling the entries on a new catalog
    // must not, or a model missing from the catalog would silently become the default.
    m_model = new AutomationEditorParts::ModelPicker;
    m_model->setAccessibleName(u"Model selection"_s);
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_model->itemData(index);
        const std::optional<QString> selection = value.isNull() ? std::nullopt : std::optional(value.toString());
        const std::vector<CatalogEntry> catalog = m_store ? m_store->catalog() : std::vector<CatalogEntry>();
        editDraft([&](AutomationEditorDraft &d) { d.model = modelPolicyFor(selection, catalog); });
    });
    auto *modelRow = new QHBoxLayout;
    modelRow->setSpacing(VexlorSpacing::md);
    modelRow->addWidget(new VexlorLabel(u"Model"_s), 0, Qt::AlignVCenter);
    modelRow->addWidget(new VexlorFieldContainer(m_model), 1, Qt::AlignVCenter);
    column->addWidget(section(u"Model"_s, {padded(modelRow)}));

    // 5. Run history and Run now, for an automation that exists.
    if (m_automationId) {
        m_history = new AutomationRunHistoryView({}, [this](const QString &sessionId) {
            if (m_onOpenSession)
                m_onOpenSession(sessionId);
        });
        m_runNow = new VexlorQuietButton(u"Run now"_s, [this] { runNowTapped(); });
        m_runNow->setAccessibleName(u"Run now"_s);
        m_runNow->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        column->addWidget(section(u"Run history"_s, {m_history}));
        column->addWidget(m_runNow, 0, Qt::AlignLeft);
    }
    column->addStretch(1);

    m_tzBinding = new SheetBinding(
        this,
        [this](QWidget *host) -> QDialog * {
            if (!m_store)
                return nullptr;
            QPointer<AutomationEditorView> self(this);
            return new AutomationTimeZoneSheet(
                m_store->draft().timeZone, m_tzQuery,
                [self](const QString &query) {
                    if (self)
                        self->m_tzQuery = query;
                },
                [self](const QString &zone) {
                    if (self)
                        self->editDraft([&zone](AutomationEditorDraft &d) { d.timeZone = zone; });
                },
                host);
        },
        [this] { m_showTzPicker = false; }, this);

    if (m_store) {
        m_scheduler->markOn(m_store, {&AutomationsStore::draftChanged, &AutomationsStore::catalogChanged,
                                      &AutomationsStore::runsChanged, &AutomationsStore::isSavingChanged,
                                      &AutomationsStore::errorMessageChanged});
        // The outcome of a save or a run is spoken.
        auto *announcer = new VexlorAnnouncer(this);
        announcer->follow(m_store.data(), &AutomationsStore::lastAnnouncementChanged,
                          &AutomationsStore::lastAnnouncement);
    }
    // The editor opens its automation each time it is shown, and only here.
    m_scope->whileVisible([store = m_store, id = m_automationId](CancelToken) -> QCoro::Task<> {
        return [](QPointer<AutomationsStore> s, std::optional<QString> automationId) -> QCoro::Task<> {
            if (!s)
                co_return;
            QCoro::Task<> opening = s->openEditor(automationId);
            co_await std::move(opening);
        }(store, id);
    });
    setTabOrderFollowsLayout(true);
    render();
}

AutomationEditorView::~AutomationEditorView() = default;

QWidget *AutomationEditorView::scheduleField() const
{
    return m_schedule;
}

QWidget *AutomationEditorView::timeZoneField() const
{
    return m_timeZone;
}

QWidget *AutomationEditorView::cronContainer() const
{
    return m_cronBox;
}

QWidget *AutomationEditorView::timeZoneSheet() const
{
    return m_tzBinding->isOpen() ? m_tzBinding->dialog() : nullptr;
}

std::optional<AutomationEditorView::EditorField> AutomationEditorView::focusedField() const
{
    // The field that holds this screen's keyboard focus (also while another window is active).
    const QWidget *focused = focusWidget();
    if (focused == m_name)
        return EditorField::name;
    if (focused == m_prompt)
        return EditorField::prompt;
    if (focused == m_cron)
        return EditorField::cron;
    return std::nullopt;
}

void AutomationEditorView::editDraft(const std::function<void(AutomationEditorDraft &)> &change)
{
    if (!m_store)
        return;
    AutomationEditorDraft draft = m_store->draft();
    change(draft);
    m_store->setDraft(std::move(draft));
}

void AutomationEditorView::rebuildScheduleMenu()
{
    m_scheduleMenu->clear();
    const AutomationSchedulePreset chosen =
        selectedPreset(m_forceCustomSchedule, m_store ? m_store->draft().cron : QString());
    // The chosen entry shows the check mark as its icon, the others their bare title. None is
    // checkable: the style draws an empty box before an unchecked entry and a raised frame around
    // a checked one's icon. Assistive tools still read the chosen entry as checked.
    const QIcon checkmark(VexlorSymbol::pixmap(
        u"checkmark"_s, VexlorTheme::instance().font(VexlorTypography::body).pixelSize(),
        VexlorTheme::instance().color(VexlorColorTokens::textPrimary), m_scheduleMenu->devicePixelRatioF()));
    for (const AutomationSchedulePreset preset : AutomationSchedulePreset::allCases()) {
        QAction *action = m_scheduleMenu->addAction(preset.title());
        if (preset == chosen)
            action->setIcon(checkmark);
        setVexlorMenuChoice(action, preset == chosen);
        const int value = int(preset.value());
        connect(action, &QAction::triggered, this, [this, value] { choosePreset(value); });
    }
}

void AutomationEditorView::choosePreset(int value)
{
    const AutomationSchedulePreset preset(static_cast<AutomationSchedulePreset::Case>(value));
    if (const std::optional<QString> cron = preset.cron()) {
        m_forceCustomSchedule = false;
        editDraft([&cron](AutomationEditorDraft &d) { d.cron = *cron; });
        // No field keeps the focus (the cron field goes away with a preset): it goes to the
        // schedule, the control the choice was made with. A control that holds it keeps it.
        if (focusedField())
            m_schedule->setFocus(Qt::OtherFocusReason);
        render();
        return;
    }
    m_forceCustomSchedule = true;
    render();
    m_cron->setFocus(Qt::OtherFocusReason);
}

void AutomationEditorView::openTimeZonePicker()
{
    m_tzQuery.clear();
    setShowTzPicker(true);
}

void AutomationEditorView::setShowTzPicker(bool shown)
{
    m_showTzPicker = shown;
    m_tzBinding->sync(shown);
}

void AutomationEditorView::saveTapped()
{
    QPointer<AutomationEditorView> self(this);
    QPointer<AutomationsStore> store = m_store;
    runAction([](QPointer<AutomationEditorView> view, QPointer<AutomationsStore> s) -> QCoro::Task<> {
        if (!s)
            co_return;
        QCoro::Task<bool> saving = s->save();
        const bool saved = co_await std::move(saving);
        if (saved && view && view->m_onSaved)
            view->m_onSaved();
    }(self, store));
}

// Runs the draft's automation now. Only the run is awaited: the store already refreshes the open
// automation's runs and reloads the list, while opening the automation again would replace the
// draft and drop what the user has not saved.
void AutomationEditorView::runNowTapped()
{
    if (!m_store)
        return;
    const std::optional<AutomationListItem> item = runNowItem(m_store->draft());
    if (!item)
        return;
    runAction(m_store->runNow(*item));
}

void AutomationEditorView::fitPromptHeight()
{
    // Four to eight lines, at least 112 points; past eight lines the field scrolls.
    const QFontMetricsF metrics(m_prompt->font());
    const qreal lines = std::clamp(m_prompt->document()->documentLayout()->documentSize().height(), 4.0, 8.0);
    const int height = std::max(112 - 2 * VexlorSpacing::md, int(std::ceil(lines * metrics.lineSpacing())) + 4);
    if (m_prompt->height() != height)
        m_prompt->setFixedHeight(height);
}

void AutomationEditorView::render()
{
    if (!m_store)
        return;
    const AutomationEditorDraft &draft = m_store->draft();
    const QString name = boundedWholeText(draft.name);
    if (m_name->text() != name)
        m_name->setText(name);
    const QString prompt = boundedEditText(draft.prompt);
    if (m_prompt->toPlainText() != prompt)
        m_prompt->setPlainText(prompt);
    fitPromptHeight();
    if (m_enabled->isChecked() != draft.enabled)
        m_enabled->setCheckedImmediately(draft.enabled);

    const AutomationSchedulePreset preset = selectedPreset(m_forceCustomSchedule, draft.cron);
    m_schedule->setValue(preset.title());
    m_cronBox->setVisible(preset == AutomationSchedulePreset::custom);
    if (m_cron->text() != draft.cron)
        m_cron->setText(draft.cron);
    m_timeZone->setValue(AutomationTimeZones::pickerLabel(draft.timeZone));
    const QString sentence = AutomationScheduleSummary::summary(draft.cron, draft.timeZone);
    m_summary->setText(sentence);
    m_summary->setAccessibleName(u"Schedule summary "_s + sentence);

    renderModelPicker();
    m_save->setEnabled(!m_store->isSaving());
    renderError();
    if (m_history) {
        m_history->setRuns(m_store->runs());
        // Run rows come with the runs, after everything else was made: Tab reaches them where
        // they show, before Run now.
        orderTabStops();
    }
}

void AutomationEditorView::renderModelPicker()
{
    const std::vector<CatalogEntry> &catalog = m_store->catalog();
    if (m_model->count() == 0 || catalog != m_shownCatalog) {
        m_shownCatalog = catalog;
        const QSignalBlocker blocker(m_model);
        m_model->clear();
        m_model->addItem(u"Use default"_s, QVariant());
        for (const CatalogEntry &entry : catalog)
            m_model->addItem(boundedWholeText(entry.displayName, TextLines::one), catalogValue(entry));
    }
    // Nothing is selected for a model the catalog does not offer.
    const std::optional<QString> selection = modelSelection(m_store->draft().model);
    const int index = selection ? m_model->findData(*selection) : 0;
    if (m_model->currentIndex() != index) {
        const QSignalBlocker blocker(m_model);
        m_model->setCurrentIndex(index);
    }
}

void AutomationEditorView::renderError()
{
    const std::optional<QString> &error = m_store->errorMessage();
    if (error)
        m_errorCard->setMessage(*error);
    setVexlorShown(m_errorCard, error.has_value(), u"automationEdit.error"_s);
    m_errorCard->parentWidget()->setVisible(error.has_value());
}

} // namespace vexlor

#include "moc_AutomationEditorView.cpp"
