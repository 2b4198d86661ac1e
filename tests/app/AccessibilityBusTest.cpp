#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

// What a screen reader receives: the real program on its sample data, on an X server with the
// accessibility bus of a desktop session (tests/support/with-accessibility-bus), read through
// AT-SPI as Orca reads it, not through Qt's interfaces inside the program. Qt's bridge drops what
// it has no place for on the bus (a button's value text, a combo box's value), so what the
// offscreen tests see in the interfaces may never reach a reader: this checks what arrives.

namespace {

// ---- a thin hold on libatspi ----

template <typename T> struct GUnref {
    void operator()(T *object) const
    {
        if (object)
            g_object_unref(object);
    }
};
template <typename T> using GRef = std::unique_ptr<T, GUnref<T>>;
using Node = GRef<AtspiAccessible>;

std::string take(gchar *text)
{
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// Errors on the bus (an element gone meanwhile) read as nothing, as a reader would skip it.
struct NoError {
    GError *error = nullptr;
    GError **operator&() { return &error; }
    ~NoError()
    {
        if (error)
            g_error_free(error);
    }
};

std::string nameOf(AtspiAccessible *node)
{
    NoError e;
    return take(atspi_accessible_get_name(node, &e));
}

std::string roleOf(AtspiAccessible *node)
{
    NoError e;
    return take(atspi_accessible_get_role_name(node, &e));
}

std::string descriptionOf(AtspiAccessible *node)
{
    NoError e;
    return take(atspi_accessible_get_description(node, &e));
}

std::set<std::string> statesOf(AtspiAccessible *node)
{
    std::set<std::string> names;
    GRef<AtspiStateSet> set(atspi_accessible_get_state_set(node));
    if (!set)
        return names;
    GArray *states = atspi_state_set_get_states(set.get());
    for (guint i = 0; states && i < states->len; ++i) {
        const auto state = g_array_index(states, AtspiStateType, i);
        GEnumClass *type = G_ENUM_CLASS(g_type_class_ref(atspi_state_type_get_type()));
        if (GEnumValue *value = g_enum_get_value(type, state))
            names.insert(value->value_nick);
        g_type_class_unref(type);
    }
    if (states)
        g_array_free(states, TRUE);
    return names;
}

std::vector<std::string> actionsOf(AtspiAccessible *node)
{
    std::vector<std::string> names;
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(node));
    if (!action)
        return names;
    NoError e;
    const int count = atspi_action_get_n_actions(action.get(), &e);
    for (int i = 0; i < count; ++i) {
        NoError each;
        names.push_back(take(atspi_action_get_action_name(action.get(), i, &each)));
    }
    return names;
}

// What a reader speaks after the name and the role: an element's text (a combo box's entry, a
// field's content) when it has a text interface, else its description.
std::string spokenValueOf(AtspiAccessible *node)
{
    if (GRef<AtspiText> text{atspi_accessible_get_text_iface(node)}) {
        NoError e;
        const int count = atspi_text_get_character_count(text.get(), &e);
        NoError e2;
        return take(atspi_text_get_text(text.get(), 0, count, &e2));
    }
    return descriptionOf(node);
}

std::vector<Node> childrenOf(AtspiAccessible *node)
{
    std::vector<Node> children;
    NoError e;
    const int count = atspi_accessible_get_child_count(node, &e);
    for (int i = 0; i < count; ++i) {
        NoError each;
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, &each))
            children.emplace_back(child);
    }
    return children;
}

// Every element that shows, depth first in the order of the tree: what a reader walks.
void collectShown(AtspiAccessible *node, std::vector<Node> &out, int &budget)
{
    for (Node &child : childrenOf(node)) {
        if (--budget < 0)
            return;
        if (!statesOf(child.get()).contains("showing"))
            continue;
        AtspiAccessible *raw = child.get();
        out.push_back(std::move(child));
        collectShown(raw, out, budget);
    }
}

// One element as a reader meets it.
struct Element {
    std::string role;
    std::string name;
    std::string value;
    std::set<std::string> states;
    std::vector<std::string> actions;

    static Element of(AtspiAccessible *node)
    {
        return {roleOf(node), nameOf(node), spokenValueOf(node), statesOf(node), actionsOf(node)};
    }
    std::string line() const
    {
        std::string out = "[" + role + "] \"" + name + "\" value \"" + value + "\" states:";
        for (const std::string &state : states)
            out += " " + state;
        out += " actions:";
        for (const std::string &action : actions)
            out += " " + action;
        return out;
    }
};

std::string describe(AtspiAccessible *node)
{
    return Element::of(node).line();
}

// ---- the program under test ----

class AppOnTheBus {
public:
    AppOnTheBus()
    {
        m_home.setAutoRemove(true);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Qt's bridge starts only where a reader asks for it; a session without one tells so
        // through the bus, which this private bus does not: ask for it outright.
        environment.insert(u"QT_LINUX_ACCESSIBILITY_ALWAYS_ON"_s, u"1"_s);
        environment.insert(u"QT_ACCESSIBILITY"_s, u"1"_s);
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        // The time-zone sheet marks this computer's zone as local.
        environment.insert(u"TZ"_s, u"UTC"_s);
        for (const QString &folder : {u"XDG_RUNTIME_DIR"_s, u"XDG_CONFIG_HOME"_s, u"XDG_DATA_HOME"_s,
                                      u"XDG_CACHE_HOME"_s, u"XDG_STATE_HOME"_s}) {
            const QString path = m_home.filePath(folder);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            environment.insert(folder, path);
        }
        environment.remove(u"VEXLOR_CP_URL"_s);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(VEXLOR_APP_PATH), {u"VEXLOR_UI_SMOKE"_s});
    }
    ~AppOnTheBus()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    bool started() { return m_process.waitForStarted(60000); }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

// Polls until `ready` holds or the generous limit passes: the app under a sanitizer on a busy
// machine takes its time, and the bus answers as it goes.
bool pollUntil(const std::function<bool()> &ready, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!ready()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

class AccessibilityBus : public ::testing::Test {
public:
    static void SetUpTestSuite() { ASSERT_EQ(atspi_init(), 0) << "no accessibility bus (with-accessibility-bus)"; }

    // The app's root on the bus, once its window is there.
    AtspiAccessible *application()
    {
        if (m_application)
            return m_application.get();
        pollUntil([this] {
            Node desktop(atspi_get_desktop(0));
            for (Node &candidate : childrenOf(desktop.get())) {
                NoError e;
                if (atspi_accessible_get_process_id(candidate.get(), &e) == guint(m_app.pid()) &&
                    atspi_accessible_get_child_count(candidate.get(), &e) > 0) {
                    m_application = std::move(candidate);
                    // Read every property afresh from the app: what a reader holds after the
                    // app's change events, without relying on this process's cache.
                    atspi_accessible_set_cache_mask(m_application.get(), ATSPI_CACHE_NONE);
                    return true;
                }
            }
            return !m_app.running();
        });
        return m_application.get();
    }

    std::vector<Node> shown()
    {
        std::vector<Node> nodes;
        int budget = 20000;
        if (AtspiAccessible *root = application())
            collectShown(root, nodes, budget);
        return nodes;
    }

    // What shows, one element a line, for a failure's message.
    std::string listing()
    {
        std::string out;
        for (const Node &node : shown())
            out += "  " + describe(node.get()) + "\n";
        return out;
    }

    // The first element shown with this role and name, once there is one.
    Node find(const std::string &role, const std::string &name)
    {
        Node found;
        pollUntil([&] {
            for (Node &node : shown())
                if (roleOf(node.get()) == role && nameOf(node.get()) == name) {
                    found = std::move(node);
                    return true;
                }
            return !m_app.running();
        });
        return found;
    }

    // Runs the named action of `node` as a reader's "activate" does.
    static bool act(AtspiAccessible *node, const std::string &name)
    {
        GRef<AtspiAction> action(atspi_accessible_get_action_iface(node));
        if (!action)
            return false;
        const std::vector<std::string> names = actionsOf(node);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) {
                NoError e;
                return atspi_action_do_action(action.get(), int(i), &e);
            }
        return false;
    }

    // Presses the element named `name`, once it shows.
    void press(const std::string &role, const std::string &name)
    {
        const Node node = find(role, name);
        ASSERT_TRUE(node) << "no " << role << " \"" << name << "\" on the bus; it shows:\n" << listing();
        ASSERT_TRUE(act(node.get(), "Press")) << describe(node.get());
    }

    // A key as the keyboard sends it, to whatever has the keyboard (an open list).
    static void key(guint keysym)
    {
        NoError e;
        ASSERT_TRUE(atspi_generate_keyboard_event(keysym, nullptr, ATSPI_KEY_SYM, &e));
    }

    // A key pressed while a modifier is held (`modifiers` an X modifier mask, Alt being Mod1).
    static void keyWith(guint modifiers, guint keysym)
    {
        NoError hold;
        ASSERT_TRUE(atspi_generate_keyboard_event(modifiers, nullptr, ATSPI_KEY_LOCKMODIFIERS, &hold));
        key(keysym);
        NoError release;
        ASSERT_TRUE(atspi_generate_keyboard_event(modifiers, nullptr, ATSPI_KEY_UNLOCKMODIFIERS, &release));
    }

    // Makes the window the one the keyboard types into, as a click on it does where no window
    // manager hands the keyboard over: a click on a part that is no control (`role` `name`).
    void activateBy(const std::string &role, const std::string &name)
    {
        const Node node = find(role, name);
        ASSERT_TRUE(node) << "no " << role << " \"" << name << "\" on the bus; it shows:\n" << listing();
        GRef<AtspiComponent> component(atspi_accessible_get_component_iface(node.get()));
        ASSERT_TRUE(component) << describe(node.get());
        NoError e;
        AtspiRect *box = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &e);
        ASSERT_TRUE(box) << describe(node.get());
        const int x = box->x + box->width / 2, y = box->y + box->height / 2;
        g_free(box);
        NoError click;
        ASSERT_TRUE(atspi_generate_mouse_event(x, y, "b1c", &click));
        ASSERT_TRUE(pollUntil([&] {
            Node frame = find("frame", "Vexlor");
            return (frame && statesOf(frame.get()).contains("active")) || !m_app.running();
        })) << "the window never became active";
    }

    // The element that holds the focus, as "role name"; empty when none does.
    std::string focusedOne()
    {
        for (const Node &node : shown())
            if (statesOf(node.get()).contains("focused"))
                return roleOf(node.get()) + " " + nameOf(node.get());
        return {};
    }

    // Moves the focus back with Shift+Tab, as a keyboard user does, until the element holds it:
    // one key at a time, each once the focus has moved on from the last, so that none is lost.
    void tabBackTo(const std::string &role, const std::string &name)
    {
        constexpr guint tab = 0xff09;   // XK_Tab
        constexpr guint shift = 1 << 0; // ShiftMask
        const std::string wanted = role + " " + name;
        std::string at = focusedOne();
        std::vector<std::string> met;
        for (int stops = 0; at != wanted; ++stops) {
            ASSERT_LT(stops, 40) << "Shift+Tab never reached " << wanted << "; it met:\n  " << [&] {
                std::string out;
                for (const std::string &each : met)
                    out += each + "\n  ";
                return out;
            }();
            keyWith(shift, tab);
            if (::testing::Test::HasFatalFailure())
                return;
            const std::string before = at;
            pollUntil([&] { return (at = focusedOne()) != before || !m_app.running(); }, 10000);
            met.push_back(at);
        }
    }

    AppOnTheBus m_app;
    Node m_application;
};

// What a reader must hear of one element: its role and name, what it speaks after them, the
// states that must hold and those that must not, and an action it offers.
struct Heard {
    std::string role;
    std::string name;
    std::optional<std::string> value;
    std::set<std::string> states;
    std::set<std::string> notStates;
    std::optional<std::string> action;

    // What is wrong with the element shown with this role and name, if anything: the one that reads
    // the expected value where several share the role and name (a section and its status), else the
    // first.
    std::optional<std::string> faultIn(const std::vector<Element> &elements) const
    {
        const std::string which = role + " \"" + name + "\"";
        const auto named = [&](const Element &e) { return e.role == role && e.name == name; };
        auto found = std::find_if(elements.begin(), elements.end(),
                                  [&](const Element &e) { return named(e) && (!value || e.value == *value); });
        if (found == elements.end())
            found = std::find_if(elements.begin(), elements.end(), named);
        if (found == elements.end())
            return "no " + which + " on the bus";
        if (value && found->value != *value)
            return which + " reads \"" + found->value + "\", not \"" + *value + "\"";
        for (const std::string &state : states)
            if (!found->states.contains(state))
                return which + " is not " + state + ": " + found->line();
        for (const std::string &state : notStates)
            if (found->states.contains(state))
                return which + " is " + state + ": " + found->line();
        if (action && std::find(found->actions.begin(), found->actions.end(), *action) == found->actions.end())
            return which + " offers no " + *action + ": " + found->line();
        return std::nullopt;
    }
};

// Where the reader stands, and what it hears there.
struct Stop {
    std::string where;
    std::function<void(AccessibilityBus &)> go;
    std::vector<Heard> heard;
};

} // namespace

TEST_F(AccessibilityBus, ReadsEveryScreenAsTheScreenShowsIt)
{
    ASSERT_TRUE(m_app.started()) << "the app did not start";
    ASSERT_TRUE(application()) << "the app never showed on the accessibility bus";

    using T = AccessibilityBus;
    constexpr guint down = 0xff54;    // XK_Down
    constexpr guint confirm = 0xff0d; // XK_Return
    constexpr guint left = 0xff51;    // XK_Left
    constexpr guint alt = 1 << 3;     // Mod1Mask

    // A row is read as one element named by its summary.
    const std::string morningDocs =
        "Morning docs, Every weekday at 9:00 AM (Eastern), Enabled, Model Use default model, "
        "Demo, Next run 2026-07-13T13:00:00.000Z, Last run Succeeded";
    const std::string nightlyScan =
        "Nightly scan, Every day at 2:30 AM (UTC), Disabled, Model vexlor/vexlor-agent-1, Demo, Last run Skipped";

    const std::string inboxPolish = "Inbox polish, vexlor-ios, Agent running, 12 Jul 2026, m2, Subagents running";

    const std::vector<Stop> stops{
        {"the automations list",
         [](T &t) { t.press("push button", "Automations"); },
         {
             {"list item", morningDocs, "", {}, {}, "Press"},
             {"list item", nightlyScan, "", {}, {}, "Enable"},
         }},
        {"the automation editor of \"Nightly scan\", opened by Return on its focused row",
         [&](T &t) {
             t.activateBy("heading", "Automations");
             if (!::testing::Test::HasFatalFailure())
                 t.tabBackTo("list item", nightlyScan);
             if (!::testing::Test::HasFatalFailure())
                 t.key(confirm);
         },
         {
             // The editor takes the focus on its first control, not the window's toolbar.
             {"push button", "Save automation", "", {"focused"}, {}, "Press"},
             {"push button", "Back", "", {"focusable"}, {"focused"}, "Press"},
             {"text", "Name", "Nightly scan", {"editable"}, {}, std::nullopt},
             {"check box", "Enabled", "", {"focusable"}, {"checked"}, "Toggle"},
             {"push button", "Schedule", "Custom…", {"focusable"}, {}, "Press"},
             {"text", "Cron expression", "30 2 * * *", {"editable"}, {}, std::nullopt},
             {"combo box", "Model selection", "Vexlor Agent 1", {"focusable"}, {"expanded"}, "ShowMenu"},
         }},
        {"the automations list after Back by Alt+Left",
         [&](T &t) { t.keyWith(alt, left); },
         {
             // The focus returns to the row that opened the editor.
             {"list item", nightlyScan, "", {"focused"}, {}, "Enable"},
             {"push button", "Create automation", "", {"focusable"}, {"focused"}, std::nullopt},
         }},
        {"the automation editor of \"Morning docs\"",
         [&](T &t) { t.press("list item", morningDocs); },
         {
             {"text", "Name", "Morning docs", {"editable", "focusable"}, {}, std::nullopt},
             {"check box", "Enabled", "", {"checked", "focusable"}, {}, "Toggle"},
             {"push button", "Schedule", "Weekdays 9 AM", {"focusable"}, {}, "Press"},
             {"push button", "Time zone", "Eastern", {"focusable"}, {}, "Press"},
             {"combo box", "Model selection", "Use default", {"focusable", "expandable"}, {"expanded"}, "ShowMenu"},
             {"push button", "Save automation", "", {"focusable"}, {}, "Press"},
         }},
        {"the model picker after choosing the next entry with the keyboard",
         [&](T &t) {
             t.press("combo box", "Model selection");
             ASSERT_TRUE(pollUntil([&] {
                 const Node picker = t.find("combo box", "Model selection");
                 return picker && statesOf(picker.get()).contains("expanded");
             })) << "the list never opened";
             t.key(down);
             t.key(confirm);
         },
         {
             {"combo box", "Model selection", "Vexlor Agent 1", {"focusable"}, {"expanded"}, std::nullopt},
         }},
        {"the time-zone sheet",
         [](T &t) { t.press("push button", "Time zone"); },
         {
             {"text", "Search time zones", "", {"focused"}, {}, std::nullopt},
             {"list item", "Eastern", "America/New_York", {"checked", "selected"}, {}, "Press"},
             {"list item", "UTC (Local)", "UTC", {"selectable"}, {"checked", "selected"}, "Press"},
         }},
        {"the conversation \"Inbox polish\"",
         [&](T &t) {
             t.press("push button", "Cancel");
             t.press("list item", inboxPolish);
         },
         {
             {"list item", "Question: Which density target?", "", {}, {}, std::nullopt},
             {"push button", "Compact", "Not selected", {"focusable", "selectable"}, {"checked", "selected"}, "Press"},
             {"push button", "Comfortable", "Not selected", {"selectable"}, {"checked", "selected"}, "Press"},
             {"password text", "API token", "", {"editable", "focusable"}, {}, std::nullopt},
             {"push button",
              "Context usage",
              "Context usage, 900 of 1000 tokens, 90 percent, high, model vexlor/vexlor-agent-1, Double tap to open "
              "details. Opens context window details",
              {"focusable"},
              {},
              "Press"},
             {"push button", "Dictation", "Idle. Speak to fill the prompt", {"focusable"}, {}, "Press"},
         }},
        {"the question after choosing \"Compact\"",
         [](T &t) { t.press("push button", "Compact"); },
         {
             {"push button", "Compact", "Selected", {"checked", "selected"}, {}, "Press"},
             {"push button", "Comfortable", "Not selected", {"selectable"}, {"checked", "selected"}, "Press"},
             {"label", "Answered: Compact", "", {}, {}, std::nullopt},
         }},
        {"the settings sheet",
         [](T &t) { t.press("push button", "Settings"); },
         {
             {"radio button", "Light", "", {"checked"}, {}, "Toggle"},
             {"radio button", "Dark", "", {}, {"checked"}, "Toggle"},
             {"label", "Vexlor", "Not signed in", {}, {}, std::nullopt},
             {"check box", "Vexlor notifications", "", {"checked", "focusable"}, {}, "Toggle"},
             {"check box", "Session alerts", "", {"checked", "focusable"}, {}, "Toggle"},
             {"push button", "Close", "", {"focusable"}, {}, "Press"},
         }},
        {"Add a Project, its local project",
         [](T &t) {
             t.press("push button", "Close");
             t.press("push button", "Add a Project");
             t.press("push button", "Local project");
         },
         {
             {"text", "Project name", "", {"editable", "focusable"}, {}, std::nullopt},
             {"push button", "Create project", "", {"focusable"}, {}, "Press"},
         }},
        {"the sidebar after closing the project \"vexlor-ios\"",
         [](T &t) {
             t.press("push button", "Close");
             t.press("list item", "vexlor-ios");
         },
         {
             // A project's row opens and closes its sessions, and says which.
             {"list item", "vexlor-ios", "", {"expandable", "collapsed"}, {"expanded"}, "Press"},
             {"list item", "vexlor-api", "", {"expandable", "expanded"}, {"collapsed"}, "Project settings"},
             {"list item",
              "Sync attention, vexlor-api, Needs attention — conflict, 11 Jul 2026, m2, Automation",
              "",
              {},
              {},
              "Archive session"},
         }},
        {"the subagent \"Scan list tests\"",
         [](T &t) { t.press("push button", "Subagent Scan list tests, Running, Read-only"); },
         {
             {"heading", "Scan list tests", "", {}, {}, std::nullopt},
             {"list item", "Subagent Scan list tests, Running, Read-only", "", {}, {}, std::nullopt},
             {"list item", "Prompt, Scan the list tests for spacing assumptions.", "", {}, {}, std::nullopt},
             {"list item", "Subagent: Two snapshot tests pin the old row height.", "", {}, {}, std::nullopt},
             {"push button", "Cancel subagent", "", {"focusable"}, {}, "Press"},
             {"push button", "Back", "", {"focusable"}, {}, "Press"},
         }},
    };

    for (const Stop &stop : stops) {
        SCOPED_TRACE("at " + stop.where);
        stop.go(*this);
        if (HasFatalFailure())
            return;
        // What a reader hears there, read in one walk; the values and states may follow a change
        // a moment later, so walk again until everything is heard or the limit passes.
        std::vector<std::string> faults;
        std::string seen;
        pollUntil([&] {
            faults.clear();
            seen.clear();
            std::vector<Element> elements;
            for (const Node &node : shown())
                elements.push_back(Element::of(node.get()));
            int focused = 0;
            for (const Element &element : elements) {
                seen += "  " + element.line() + "\n";
                focused += element.states.contains("focused");
                // Every focus stop is named: a reader has nothing else to say of it.
                if (element.states.contains("focusable") && element.name.empty())
                    faults.push_back("a focus stop without a name: " + element.line());
            }
            // One element holds the focus: a reader told of two cannot tell where the keys go.
            if (focused > 1)
                faults.push_back(std::to_string(focused) + " elements are focused at once");
            for (const Heard &expected : stop.heard)
                if (const std::optional<std::string> fault = expected.faultIn(elements))
                    faults.push_back(*fault);
            return faults.empty() || !m_app.running();
        });
        // VEXLOR_BUS_LISTING=1 prints what a reader meets at each stop, to write a new one from.
        if (qEnvironmentVariableIsSet("VEXLOR_BUS_LISTING"))
            std::fprintf(stderr, "=== %s\n%s", stop.where.c_str(), seen.c_str());
        for (const std::string &fault : faults)
            ADD_FAILURE() << fault;
        if (!faults.empty())
            ADD_FAILURE() << "it shows:\n" << seen;
    }
}
