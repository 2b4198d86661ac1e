#include "tests/support/LoopbackControlPlane.h"

#include <gtest/gtest.h>

#include <atspi/atspi.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// What a screen reader receives: the real program on its sample data, on an X server with the
// accessibility bus of a desktop session (tests/support/with-accessibility-bus), read through
// AT-SPI as Orca reads it, not through Qt's interfaces inside the program, and driven by the keys a
// keyboard user presses.
//
// Nothing here names a screen or a control to visit. The walk starts where the window opens and
// activates, with the keyboard, every control it reaches by Tab; whatever that opens (a screen
// pushed in the window, a sheet, an alert, a menu, a picker) is walked the same way, and left again
// with Escape or Alt+Left. On every screen and sheet it meets, it checks what a keyboard and reader
// user relies on:
//  (1) once it opens, exactly one element is focused, inside it, and named;
//  (2) Tab, and Shift+Tab backwards, go round its stops in reading order by where they show, one
//      region at a time;
//  (3) every stop is named, draws a ring (its pixels change between focused and not), shows, and
//      has a role that says what it does;
//  (4) after every keyboard action exactly one named element is focused: the control acted on,
//      the next one, or the opener; never nothing and never the window's first control;
//  (5) nothing reports focused that is not the focus;
//  (6) no description only repeats its name;
//  (7) a focused row scrolled out of view keeps the focus, and Tab goes on from it;
//  (8) a screen pushed and left with another window in front hands the focus on as in front.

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

Node share(AtspiAccessible *node)
{
    return Node(node ? static_cast<AtspiAccessible *>(g_object_ref(node)) : nullptr);
}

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

// Where an element lives on the bus: the same element reached twice has the same path.
std::string pathOf(AtspiAccessible *node)
{
    if (!node)
        return {};
    const AtspiObject *object = ATSPI_OBJECT(node);
    std::string out = object->app && object->app->bus_name ? object->app->bus_name : "";
    return out + (object->path ? object->path : "");
}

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
    GEnumClass *type = G_ENUM_CLASS(g_type_class_ref(atspi_state_type_get_type()));
    for (guint i = 0; states && i < states->len; ++i) {
        const auto state = g_array_index(states, AtspiStateType, i);
        if (GEnumValue *value = g_enum_get_value(type, state))
            names.insert(value->value_nick);
    }
    g_type_class_unref(type);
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

// What each of an element's actions says it does, by the action's name.
std::map<std::string, std::string> actionDescriptionsOf(AtspiAccessible *node)
{
    std::map<std::string, std::string> described;
    GRef<AtspiAction> action(atspi_accessible_get_action_iface(node));
    if (!action)
        return described;
    NoError e;
    const int count = atspi_action_get_n_actions(action.get(), &e);
    for (int i = 0; i < count; ++i) {
        NoError name, description;
        described[take(atspi_action_get_action_name(action.get(), i, &name))] =
            take(atspi_action_get_action_description(action.get(), i, &description));
    }
    return described;
}

// Sets the whole text of an element through its editable text, as voice control and scripts do.
bool setTextContents(AtspiAccessible *node, const char *text)
{
    GRef<AtspiEditableText> editable(atspi_accessible_get_editable_text_iface(node));
    NoError e;
    return editable && atspi_editable_text_set_text_contents(editable.get(), text, &e);
}

// The text an element holds (a field's content), when it has a text interface.
std::optional<std::string> textOf(AtspiAccessible *node)
{
    GRef<AtspiText> text{atspi_accessible_get_text_iface(node)};
    if (!text)
        return std::nullopt;
    NoError e;
    const int count = atspi_text_get_character_count(text.get(), &e);
    NoError e2;
    return take(atspi_text_get_text(text.get(), 0, count, &e2));
}

std::vector<Node> childrenOf(AtspiAccessible *node)
{
    std::vector<Node> children;
    NoError e;
    const int count = atspi_accessible_get_child_count(node, &e);
    for (int i = 0; i < count && i < 2000; ++i) {
        NoError each;
        if (AtspiAccessible *child = atspi_accessible_get_child_at_index(node, i, &each))
            children.emplace_back(child);
    }
    return children;
}

Node parentOf(AtspiAccessible *node)
{
    NoError e;
    return Node(atspi_accessible_get_parent(node, &e));
}

// A rectangle on the screen.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Box &) const = default;
    int right() const { return x + w; }
    int bottom() const { return y + h; }
    Box grown(int by) const { return {x - by, y - by, w + 2 * by, h + 2 * by}; }
    Box meet(const Box &o) const
    {
        const int l = std::max(x, o.x), t = std::max(y, o.y);
        return {l, t, std::min(right(), o.right()) - l, std::min(bottom(), o.bottom()) - t};
    }
    bool contains(int px, int py) const { return px >= x && px < right() && py >= y && py < bottom(); }
    bool holds(const Box &o) const { return o.x >= x && o.y >= y && o.right() <= right() && o.bottom() <= bottom(); }
    std::string text() const
    {
        return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
    }
};

Box boxOf(AtspiAccessible *node)
{
    GRef<AtspiComponent> component(atspi_accessible_get_component_iface(node));
    if (!component)
        return {};
    NoError e;
    AtspiRect *rect = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &e);
    if (!rect)
        return {};
    const Box box{rect->x, rect->y, rect->width, rect->height};
    g_free(rect);
    return box;
}

// Roles that say "this turns on and off" or "this is one of a choice", as a reader announces
// a state that flips. Not a list item: a reader never says "checked" of one (a chosen time zone
// would read as any other).
bool togglesByRole(const std::string &role)
{
    static const std::set<std::string> roles{"check box", "toggle button",   "radio button",
                                             "switch",    "check menu item", "radio menu item",
                                             "page tab",  "tree item",       "table cell"};
    return roles.contains(role);
}

// ---- what the screen shows, read from the X server ----

class Screen {
public:
    Screen()
    {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_root = screen->root;
        m_size = {0, 0, screen->width_in_pixels, screen->height_in_pixels};
    }
    ~Screen() { xcb_disconnect(m_connection); }
    bool ok() const { return !m_size.empty(); }

    // The pixels of `box`, clipped to the screen, four bytes each.
    struct Picture {
        Box area;
        std::vector<uint8_t> pixels;
        uint32_t at(int x, int y) const
        {
            if (!area.contains(x, y))
                return 0;
            const size_t i = (size_t(y - area.y) * size_t(area.w) + size_t(x - area.x)) * 4;
            return i + 3 < pixels.size()
                       ? (uint32_t(pixels[i]) | uint32_t(pixels[i + 1]) << 8 | uint32_t(pixels[i + 2]) << 16)
                       : 0;
        }
        bool operator==(const Picture &) const = default;
    };
    Picture grab(const Box &wanted) const
    {
        Picture out;
        out.area = wanted.meet(m_size);
        if (out.area.empty())
            return out;
        xcb_get_image_cookie_t cookie =
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(out.area.x), int16_t(out.area.y),
                          uint16_t(out.area.w), uint16_t(out.area.h), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection, cookie, nullptr);
        if (!reply)
            return out;
        const uint8_t *data = xcb_get_image_data(reply);
        out.pixels.assign(data, data + xcb_get_image_data_length(reply));
        free(reply);
        return out;
    }

    // A small window of this test's own, mapped in the screen's corner with the keyboard given to
    // it: the app's windows are then not active, as behind a browser or another program. Where no
    // window manager runs, nothing gives the keyboard back when it goes: a click on the app does.
    void putWindowInFront()
    {
        if (!m_front) {
            m_front = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_front, m_root, int16_t(m_size.w - 8),
                              int16_t(m_size.h - 8), 8, 8, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                              nullptr);
        }
        xcb_map_window(m_connection, m_front);
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, m_front, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    void takeWindowAway()
    {
        if (!m_front)
            return;
        xcb_unmap_window(m_connection, m_front);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_front = 0;
    Box m_size;
};

// ---- the program under test ----

class AppOnTheBus {
public:
    // `sample` runs on the sample data; otherwise live against `controlPlane`, handed a model key,
    // or, without one, against an address where nothing answers and with no keyring on the bus:
    // the app holds no model key.
    explicit AppOnTheBus(bool sample = true, const QString &controlPlane = {})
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
        environment.remove(u"VEXLOR_MODEL_KEY"_s);
        environment.remove(u"VEXLOR_DEPLOYMENT_PROOF"_s);
        // The desktop's link opener is a stand-in that writes down what it was handed: a link the
        // walk opens starts no browser.
        const QString bin = m_home.filePath(u"bin"_s);
        QDir().mkpath(bin);
        QFile opener(bin + u"/xdg-open"_s);
        if (opener.open(QIODevice::WriteOnly)) {
            opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        environment.insert(u"PATH"_s, bin + u':' + environment.value(u"PATH"_s));
        if (!controlPlane.isEmpty()) {
            startKeyring();
            environment.insert(u"VEXLOR_CP_URL"_s, controlPlane);
            environment.insert(u"VEXLOR_MODEL_KEY"_s, u"vx-key-on-the-bus"_s);
            environment.insert(u"VEXLOR_DEPLOYMENT_PROOF"_s, u"proof-on-the-bus"_s);
        } else if (!sample) {
            environment.insert(u"VEXLOR_CP_URL"_s, u"http://127.0.0.1:9"_s);
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral(VEXLOR_APP_PATH), sample ? QStringList{u"VEXLOR_UI_SMOKE"_s} : QStringList{});
    }
    ~AppOnTheBus()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished(30000);
        if (m_keyring.state() != QProcess::NotRunning) {
            m_keyring.terminate();
            if (!m_keyring.waitForFinished(10000))
                m_keyring.kill();
            m_keyring.waitForFinished(10000);
        }
    }
    bool started()
    {
        const bool started = m_process.waitForStarted(60000);
        m_pid = m_process.processId();
        return started;
    }
    qint64 pid() const { return m_pid ? m_pid : m_process.processId(); }
    // The links the app handed to the desktop so far, in order.
    std::vector<std::string> openedLinks() const
    {
        std::vector<std::string> links;
        QFile opened(m_home.filePath(u"bin/opened"_s));
        if (opened.open(QIODevice::ReadOnly))
            for (const QByteArray &line : opened.readAll().split('\n'))
                if (!line.isEmpty())
                    links.push_back(line.toStdString());
        return links;
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // How the app ended, once it ended by itself (a crash, an exit of its own); nothing while it
    // runs. Asked without waiting: the process's end is taken up here if nothing took it up yet.
    std::optional<std::string> ended()
    {
        if (m_process.state() == QProcess::Running)
            m_process.waitForFinished(0);
        if (m_process.state() != QProcess::NotRunning || !m_pid)
            return std::nullopt;
        if (m_process.exitStatus() == QProcess::CrashExit)
            return "crashed (" + m_process.errorString().toStdString() + ")";
        return "exited with code " + std::to_string(m_process.exitCode());
    }

private:
    // A live app keeps the key it is handed in the desktop's keyring: an unlocked one of its own on
    // this bus, as a desktop session has it, so that storing the key asks for no password (a prompt
    // the bus's keyring would open in front of the window).
    void startKeyring()
    {
        const QString keyringHome = m_home.filePath(u"keyring"_s);
        for (const QString &folder : {u"home"_s, u"data"_s, u"run"_s}) {
            QDir().mkpath(keyringHome + u'/' + folder);
            QFile::setPermissions(keyringHome + u'/' + folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HOME"_s, keyringHome + u"/home"_s);
        environment.insert(u"XDG_DATA_HOME"_s, keyringHome + u"/data"_s);
        environment.insert(u"XDG_RUNTIME_DIR"_s, keyringHome + u"/run"_s);
        m_keyring.setProcessEnvironment(environment);
        m_keyring.setStandardOutputFile(QProcess::nullDevice());
        m_keyring.setStandardErrorFile(QProcess::nullDevice());
        m_keyring.start(u"gnome-keyring-daemon"_s, {u"--foreground"_s, u"--unlock"_s, u"--components=secrets"_s});
        if (!m_keyring.waitForStarted(10000))
            return;
        m_keyring.write("vexlor-test");
        m_keyring.closeWriteChannel();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            QProcess ask;
            ask.start(u"dbus-send"_s,
                      {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s,
                       u"org.freedesktop.DBus.NameHasOwner"_s, u"string:org.freedesktop.secrets"_s});
            if (ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true"))
                return;
            QThread::msleep(100);
        }
    }

    QProcess m_keyring;
    QTemporaryDir m_home;
    QProcess m_process;
    qint64 m_pid = 0; // once it ran
};

// Thrown when the app under test has ended by itself: the walk stops there with what it was doing,
// instead of waiting for a focus that never comes or reading an empty bus.
struct AppEnded {
    std::string what;
};

// Runs what the bus has delivered meanwhile (focus events).
void pump()
{
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Polls until `ready` holds or the generous limit passes: the app under a sanitizer on a busy
// machine takes its time, and the bus answers as it goes.
bool pollUntil(const std::function<bool()> &ready, int limitMs = 60000)
{
    QElapsedTimer clock;
    clock.start();
    pump();
    while (!ready()) {
        if (clock.elapsed() > limitMs)
            return false;
        QThread::msleep(20);
        pump();
    }
    return true;
}

// Where a walk's time goes, phase by phase (printed as it ends): a walk that grows slow says why.
struct Phases {
    struct Spent {
        double ms = 0;
        int count = 0;
    };
    std::map<std::string, Spent> spent;
    std::string line() const
    {
        std::string out;
        for (const auto &[name, each] : spent)
            out += " " + name + " " + std::to_string(int(each.ms / 1000)) + "s/" + std::to_string(each.count);
        return out;
    }
};

// Adds the time from its making to its end to one phase.
class PhaseTimer {
public:
    PhaseTimer(Phases &phases, const char *name) : m_spent(phases.spent[name]) { m_clock.start(); }
    ~PhaseTimer()
    {
        m_spent.ms += double(m_clock.nsecsElapsed()) / 1e6;
        ++m_spent.count;
    }

private:
    Phases::Spent &m_spent;
    QElapsedTimer m_clock;
};

// The CPU time a process has taken so far, its finished children included, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // utime, stime, cutime, cstime: the 14th to 17th fields, the 12th to 15th after the name.
    double ticks = 0;
    for (int i = 11; i < 15 && i < fields.size(); ++i)
        ticks += fields[i].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

constexpr guint kTab = 0xff09;
constexpr guint kReturn = 0xff0d;
constexpr guint kEscape = 0xff1b;
constexpr guint kSpace = 0x0020;
constexpr guint kDown = 0xff54;
constexpr guint kLeft = 0xff51;
constexpr guint kMenu = 0xff67;
constexpr guint kShift = 1 << 0;
constexpr guint kAlt = 1 << 3;

// One element of a reading of the app, as a reader meets it.
struct Seen {
    std::shared_ptr<AtspiAccessible> node; // shared: a reading is kept and handed out again
    std::string path, role, name, description;
    std::optional<std::string> text;
    std::set<std::string> states;
    std::vector<std::string> actions;
    Box box;
    int parent = -1;
    int window = -1; // the index of its top-level window (the frame, a dialog, a menu)

    std::string line() const
    {
        std::string out = "[" + role + "] \"" + name + "\"";
        if (!description.empty())
            out += " description \"" + description + "\"";
        if (text)
            out += " text \"" + *text + "\"";
        out += " at " + box.text() + " states:";
        for (const std::string &state : states)
            out += " " + state;
        if (!actions.empty()) {
            out += " actions:";
            for (const std::string &action : actions)
                out += " " + action;
        }
        return out;
    }
    bool is(const char *state) const { return states.contains(state); }
};

// Everything the app shows on the bus at one moment, with what it hides but still reports (a
// closed popup's rows): the tree in reading order.
struct Reading {
    std::vector<Seen> all;

    std::vector<const Seen *> focused() const
    {
        std::vector<const Seen *> out;
        for (const Seen &each : all)
            if (each.is("focused"))
                out.push_back(&each);
        return out;
    }
    const Seen *byPath(const std::string &path) const
    {
        for (const Seen &each : all)
            if (each.path == path)
                return &each;
        return nullptr;
    }
    // The controls that took the place of the element at `path`, which showed in `before` and no
    // longer does: shown since, where it stood or beside it in the same group, as the page lays out
    // anew (a subagent cancelled: "Retry subagent" where "Cancel subagent" stood; Revoke turned
    // into Reconnect).
    std::vector<std::string> inThePlaceOf(const Reading &before, const std::string &path) const
    {
        std::vector<std::string> out;
        const Seen *was = before.byPath(path);
        const Seen *now = byPath(path);
        if (!was || was->box.empty() || (now && now->is("showing")))
            return out;
        const std::string group = was->parent >= 0 ? before.all[size_t(was->parent)].path : std::string();
        for (const Seen &each : all) {
            const Seen *earlier = before.byPath(each.path);
            if (!each.is("showing") || !each.is("focusable") || (earlier && earlier->is("showing")))
                continue;
            const bool sameGroup = !group.empty() && each.parent >= 0 && all[size_t(each.parent)].path == group;
            if (each.box == was->box || sameGroup)
                out.push_back(each.path);
        }
        return out;
    }
    // The index of the top-level window at `path` in `all`, which its elements' `window` holds; -2
    // (no element's) when it does not show.
    int windowIndex(const std::string &path) const
    {
        const Seen *window = byPath(path);
        return window ? int(window - all.data()) : -2;
    }
    // The top-level windows that show: the frame, sheets, alerts, menus.
    std::vector<const Seen *> windows() const
    {
        std::vector<const Seen *> out;
        for (const Seen &each : all)
            if (each.parent < 0 && each.is("showing"))
                out.push_back(&each);
        return out;
    }
    bool within(const Seen &element, const Seen &ancestor) const
    {
        for (int at = int(&element - all.data()); at >= 0; at = all[size_t(at)].parent)
            if (&all[size_t(at)] == &ancestor)
                return true;
        return false;
    }
    std::string listing() const
    {
        std::string out;
        for (const Seen &each : all)
            if (each.is("showing")) {
                int depth = 0;
                for (int at = each.parent; at >= 0; at = all[size_t(at)].parent)
                    ++depth;
                out += "  " + std::string(size_t(depth) * 2, ' ') + each.line() + "\n";
            }
        return out;
    }
};

// One Tab stop as a cycle meets it.
struct Stop {
    Node node;
    std::string path, role, name;
    Box box;
    bool inList = false; // a row of a list, whose context menu the walk opens
    std::string who() const { return role + " \"" + name + "\""; }

    Stop() = default;
    Stop(const Stop &other)
        : node(share(other.node.get())), path(other.path), role(other.role), name(other.name), box(other.box),
          inList(other.inList)
    {
    }
    Stop &operator=(const Stop &other)
    {
        if (this != &other) {
            Stop copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Stop(Stop &&) = default;
    Stop &operator=(Stop &&) = default;
};

class AccessibilityBus : public ::testing::Test {
public:
    static void SetUpTestSuite() { ASSERT_EQ(atspi_init(), 0) << "no accessibility bus (with-accessibility-bus)"; }

    void SetUp() override
    {
        s_walk = this;
        m_listener = atspi_event_listener_new(&AccessibilityBus::focusEvent, this, nullptr);
        NoError e;
        ASSERT_TRUE(atspi_event_listener_register(m_listener, "object:state-changed:focused", &e));
    }
    void TearDown() override
    {
        NoError e;
        atspi_event_listener_deregister(m_listener, "object:state-changed:focused", &e);
        g_object_unref(m_listener);
        s_walk = nullptr;
    }

    // ---- the app ending by itself ----

    static inline AccessibilityBus *s_walk = nullptr; // the walk under way
    std::string m_doing;                              // what the walk did last, for a report
    bool m_ended = false;

    // Stops the walk when the app has ended by itself (a crash, an exit): a clear report of where,
    // not a wait for focus events that never come.
    void stopIfTheAppEnded()
    {
        if (!m_app || m_ended)
            return;
        if (const std::optional<std::string> how = m_app->ended()) {
            m_ended = true;
            throw AppEnded{"the app " + *how + " while the walk " + (m_doing.empty() ? "started" : m_doing)};
        }
    }

    // ---- the focus as the bus announces it ----

    static void focusEvent(AtspiEvent *event, void *data)
    {
        auto *self = static_cast<AccessibilityBus *>(data);
        if (event->detail1 == 1 && event->source) {
            NoError e;
            if (self->m_app && atspi_accessible_get_process_id(event->source, &e) == guint(self->m_app->pid())) {
                // An event that comes once the focus has moved on names what no longer has it:
                // what holds the focus says so, itself or (a list) its current row.
                Node focus = share(event->source);
                if (!statesOf(focus.get()).contains("focused") && roleOf(focus.get()) == "list") {
                    for (Node &row : childrenOf(focus.get()))
                        if (statesOf(row.get()).contains("focused")) {
                            focus = std::move(row);
                            break;
                        }
                }
                if (statesOf(focus.get()).contains("focused")) {
                    self->m_focus = std::move(focus);
                    ++self->m_focusMoves;
                }
            }
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    // The element the last focus event named, once it still reports focused.
    std::string focusPath() { return pathOf(m_focus.get()); }

    // Waits until the focus moves off `from` (by path) to an element that reports focused.
    bool focusMovesFrom(const std::string &from, int limitMs = 8000)
    {
        PhaseTimer timer(m_phases, "focus move");
        return pollUntil(
            [&] {
                if (!m_app->running())
                    return true;
                if (!m_focus || pathOf(m_focus.get()) == from)
                    return false;
                return statesOf(m_focus.get()).contains("focused");
            },
            limitMs);
    }

    // Waits until the focus has been still for a moment (no focus event for `quietMs`), at most
    // `limitMs`: a screen hands the focus on as it builds.
    void focusSettles(int quietMs = 600, int limitMs = 6000)
    {
        PhaseTimer timer(m_phases, "settle");
        QElapsedTimer clock, quiet;
        clock.start();
        quiet.start();
        int moves = m_focusMoves;
        while (clock.elapsed() < limitMs) {
            QThread::msleep(20);
            pump();
            if (m_focusMoves != moves) {
                moves = m_focusMoves;
                quiet.restart();
            } else if (quiet.elapsed() >= quietMs) {
                return;
            }
        }
    }

    // ---- the app ----

    AtspiAccessible *application()
    {
        if (m_application)
            return m_application.get();
        pollUntil([this] {
            Node desktop(atspi_get_desktop(0));
            for (Node &candidate : childrenOf(desktop.get())) {
                NoError e;
                if (atspi_accessible_get_process_id(candidate.get(), &e) == guint(m_app->pid()) &&
                    atspi_accessible_get_child_count(candidate.get(), &e) > 0) {
                    m_application = std::move(candidate);
                    // Read every property afresh from the app: what a reader holds after the
                    // app's change events, without relying on this process's cache. Only
                    // which interfaces an element has is kept: that never changes.
                    atspi_accessible_set_cache_mask(m_application.get(), ATSPI_CACHE_INTERFACES);
                    return true;
                }
            }
            return !m_app->running();
        });
        return m_application.get();
    }

    void readInto(Reading &reading, AtspiAccessible *node, int parent, int window, int &budget, int hidden)
    {
        // Below what hides, only a few levels: a closed popup's rows.
        if (hidden > 3)
            return;
        for (Node &child : childrenOf(node)) {
            if (--budget < 0)
                return;
            Seen seen;
            seen.states = statesOf(child.get());
            const bool shows = seen.states.contains("showing") && !hidden;
            // What hides is read only for what it claims (a focus), not walked deeply.
            if (!shows && !seen.states.contains("focused")) {
                NoError e;
                if (atspi_accessible_get_child_count(child.get(), &e) <= 0)
                    continue;
            }
            seen.path = pathOf(child.get());
            seen.role = roleOf(child.get());
            seen.name = nameOf(child.get());
            if (shows) {
                seen.description = descriptionOf(child.get());
                seen.box = boxOf(child.get());
                // What a field holds is judged for the stops (a secret field's role); the
                // listing shows everything.
                if (m_listing || seen.states.contains("focusable"))
                    seen.text = textOf(child.get());
                if (m_listing)
                    seen.actions = actionsOf(child.get());
            }
            seen.parent = parent;
            const int index = int(reading.all.size());
            seen.window = window < 0 ? index : window;
            seen.node = std::move(child);
            AtspiAccessible *raw = seen.node.get();
            reading.all.push_back(std::move(seen));
            readInto(reading, raw, index, window < 0 ? index : window, budget, shows ? 0 : hidden + 1);
        }
    }

    Reading read()
    {
        stopIfTheAppEnded();
        PhaseTimer timer(m_phases, "read");
        Reading reading;
        int budget = 6000;
        if (AtspiAccessible *root = application())
            readInto(reading, root, -1, -1, budget, 0);
        m_latest = reading;
        m_latestAt = s_actingKeys;
        return reading;
    }

    // The last reading when no key but Tab went since (which moves only the focus, not read from
    // it by the callers: what shows, the windows, a control's role and content), else a new one. A
    // whole reading is the walk's dearest step: one after each action is enough.
    Reading recent()
    {
        if (m_latest && m_latestAt == s_actingKeys)
            return *m_latest;
        return read();
    }

    // The top-level windows that show, read alone: what a wait for one to open or close needs, for
    // a fraction of a whole reading. A window that holds menu items (a few levels down) is a menu.
    struct TopWindow {
        std::string path, role, name;
        bool menu = false;
        bool active = false;
    };
    std::vector<TopWindow> topWindows()
    {
        PhaseTimer timer(m_phases, "windows");
        std::vector<TopWindow> out;
        AtspiAccessible *root = application();
        if (!root)
            return out;
        const std::function<bool(AtspiAccessible *, int)> holdsMenuItems = [&](AtspiAccessible *node, int depth) {
            for (Node &inner : childrenOf(node))
                if (roleOf(inner.get()).find("menu item") != std::string::npos ||
                    (depth > 0 && holdsMenuItems(inner.get(), depth - 1)))
                    return true;
            return false;
        };
        for (Node &child : childrenOf(root)) {
            const std::set<std::string> states = statesOf(child.get());
            if (!states.contains("showing"))
                continue;
            TopWindow window{pathOf(child.get()), roleOf(child.get()), nameOf(child.get())};
            window.active = states.contains("active");
            window.menu = window.role == "menu" || window.role == "popup menu" ||
                          (window.role == "window" && holdsMenuItems(child.get(), 2));
            out.push_back(std::move(window));
        }
        return out;
    }
    bool showsWindow(const std::string &path)
    {
        const std::vector<TopWindow> windows = topWindows();
        return std::any_of(windows.begin(), windows.end(), [&](const TopWindow &each) { return each.path == path; });
    }
    std::string menuWindow()
    {
        for (const TopWindow &each : topWindows())
            if (each.menu)
                return each.path;
        return {};
    }
    std::string windowNamed(const std::string &role, const std::string &name)
    {
        std::string found;
        for (const TopWindow &each : topWindows())
            if (each.role == role && each.name == name)
                found = each.path;
        return found;
    }

    // ---- keys ----

    // Keys that may change more than where the focus is: all but Tab and Shift+Tab, and clicks.
    static inline int s_actingKeys = 0;

    static void key(guint keysym)
    {
        if (s_walk)
            s_walk->stopIfTheAppEnded();
        if (keysym != kTab)
            ++s_actingKeys;
        NoError e;
        ASSERT_TRUE(atspi_generate_keyboard_event(keysym, nullptr, ATSPI_KEY_SYM, &e));
    }

    static void keyWith(guint modifiers, guint keysym)
    {
        NoError hold;
        ASSERT_TRUE(atspi_generate_keyboard_event(modifiers, nullptr, ATSPI_KEY_LOCKMODIFIERS, &hold));
        key(keysym);
        NoError release;
        ASSERT_TRUE(atspi_generate_keyboard_event(modifiers, nullptr, ATSPI_KEY_UNLOCKMODIFIERS, &release));
    }

    // Makes a window the one the keyboard types into, as a click on it does where no window
    // manager hands the keyboard over (nor gives it back to the window under a sheet that closed):
    // a click on a part of it that is no control and that no other window covers. The frame when
    // `path` is empty.
    bool activateWindow(const std::string &path = {})
    {
        for (const TopWindow &window : topWindows())
            if (path.empty() ? window.role == "frame" : window.path == path) {
                if (window.active)
                    return true;
                break;
            }
        const Reading reading = read();
        const Seen *target = nullptr;
        for (const Seen *window : reading.windows())
            if (path.empty() ? window->role == "frame" : window->path == path)
                target = window;
        if (!target)
            return false;
        if (target->is("active"))
            return true;
        for (const Seen &each : reading.all) {
            if (each.role != "label" || each.window != int(target - reading.all.data()) || !each.is("showing") ||
                each.box.empty())
                continue;
            const int x = each.box.x + each.box.w / 2, y = each.box.y + each.box.h / 2;
            // Covered by another window in front of it: any over the frame, and over a sheet those
            // but the frame under it.
            bool covered = false;
            for (const Seen *window : reading.windows())
                covered = covered || (window != target && window->box.contains(x, y) &&
                                      (target->role == "frame" || window->role != "frame"));
            if (covered)
                continue;
            NoError click;
            ++s_actingKeys;
            atspi_generate_mouse_event(x, y, "b1c", &click);
            Node windowNode = share(target->node.get());
            return pollUntil([&] { return statesOf(windowNode.get()).contains("active") || !m_app->running(); }, 10000);
        }
        return false;
    }

    // ---- another window in front ----

    // Puts another window in front of the app's, with the keyboard: true once none of the app's
    // windows reads as active.
    bool behindAnotherWindow()
    {
        m_screen.putWindowInFront();
        return pollUntil(
            [&] {
                const std::vector<TopWindow> windows = topWindows();
                return !m_app->running() ||
                       std::none_of(windows.begin(), windows.end(), [](const TopWindow &each) { return each.active; });
            },
            10000);
    }
    // Takes that window away and gives the keyboard back to the app's window at `path` (the frame
    // when empty), as a click on it does.
    void backInFront(const std::string &path = {})
    {
        m_screen.takeWindowAway();
        activateWindow(path == m_frame ? std::string() : path);
    }

    // Presses `node` as a reader does, through its action: no key, so no window needs the keyboard.
    bool pressByAction(AtspiAccessible *node)
    {
        GRef<AtspiAction> action(atspi_accessible_get_action_iface(node));
        if (!action)
            return false;
        NoError e;
        const int count = atspi_action_get_n_actions(action.get(), &e);
        for (int i = 0; i < count; ++i) {
            NoError each;
            if (take(atspi_action_get_action_name(action.get(), i, &each)) != "Press")
                continue;
            ++s_actingKeys;
            NoError act;
            return atspi_action_do_action(action.get(), i, &act);
        }
        return false;
    }

    // ---- faults ----

    std::set<std::string> m_roleFaults; // an element's path and the rule it broke
    void fault(const std::string &where, const std::string &invariant, const std::string &what)
    {
        const std::string line = "[" + invariant + "] at " + where + ": " + what;
        if (m_faultsSeen.insert(invariant + "|" + what).second) {
            m_faults.push_back(line);
            if (qEnvironmentVariableIsSet("VEXLOR_BUS_LISTING"))
                std::fprintf(stderr, "bus walk fault %s\n", line.c_str());
        }
    }

    std::string ancestryName(const Reading &reading, const Seen &element) const
    {
        std::string out;
        for (int at = element.parent; at >= 0; at = reading.all[size_t(at)].parent) {
            const Seen &up = reading.all[size_t(at)];
            if (!up.name.empty()) {
                out = up.role + " \"" + up.name + "\"";
                break;
            }
        }
        return out;
    }

    // (3) names and roles, (5) one focus, (6) descriptions, over a reading.
    void checkReading(const Reading &reading, const std::string &where)
    {
        const std::vector<const Seen *> focused = reading.focused();
        if (focused.size() > 1) {
            std::string which;
            for (const Seen *each : focused)
                which += "\n    " + each->line() + (each->is("showing") ? "" : " (hidden)");
            fault(where, "5 one focus", std::to_string(focused.size()) + " elements report focused:" + which);
        }
        for (const Seen &each : reading.all) {
            if (!each.is("showing"))
                continue;
            if (!each.description.empty() && each.description == each.name)
                fault(where, "6 description", "the description only repeats the name: " + each.line());
            if (!each.is("focusable"))
                continue;
            if (each.name.empty())
                fault(where, "3 named",
                      "a focus stop without a name: " + each.line() + " in " + ancestryName(reading, each));
            checkRole(each, where);
        }
    }

    void checkRole(const Seen &each, const std::string &where)
    {
        // One report of each fault of an element, whatever states it was read in (focused, on, off).
        const auto report = [&](const char *rule, const std::string &what) {
            if (m_roleFaults.insert(each.path + "|" + rule).second)
                fault(where, "3 role", what + ": " + each.line());
        };
        // Qt 6.4's bridge never says "checkable": a control on and off shows it only by "checked"
        // while on (and the walk turns each switch on and off).
        if ((each.is("checkable") || each.is("checked")) && !togglesByRole(each.role) && each.role != "menu item")
            report("toggle", "turns on and off but reads as a " + each.role);
        if ((each.role == "text" || each.role == "entry") && each.is("focusable") && !each.is("editable") &&
            !each.is("read-only"))
            report("editable", "a field that takes the focus but is not editable");
        // The design system's secret fields say only whether something is entered.
        if (each.role != "password text" && each.is("focusable") && each.text &&
            (*each.text == "Empty" || *each.text == "Entered") && each.role != "push button")
            report("secret", "a secret field that does not read as a password text");
    }

    // ---- Tab cycles ----

    // The ancestors of `node`, nearest first, up to (not with) the application.
    std::vector<std::pair<std::string, Box>> ancestors(AtspiAccessible *node)
    {
        std::vector<std::pair<std::string, Box>> out;
        Node at = parentOf(node);
        const std::string app = pathOf(application());
        for (int depth = 0; at && depth < 40; ++depth) {
            const std::string path = pathOf(at.get());
            if (path == app || path.empty())
                break;
            out.emplace_back(path, boxOf(at.get()));
            at = parentOf(at.get());
        }
        return out;
    }

    // Where a stop's ring may be drawn: the band along its own edge (not a field's, whose caret
    // and selection change with the focus) and along the surfaces that hug it.
    struct RingPlaces {
        std::vector<Box> bands;
        Box skip; // a field's inside
        Box all;
    };
    static RingPlaces ringPlaces(const Stop &stop, const std::vector<std::pair<std::string, Box>> &up)
    {
        constexpr int hug = 64;
        const bool field = stop.role == "text" || stop.role == "password text" || stop.role == "entry";
        RingPlaces places;
        if (!field)
            places.bands.push_back(stop.box);
        else
            places.skip = stop.box;
        for (const auto &[path, box] : up) {
            if (box.w > stop.box.w + 2 * hug || box.h > stop.box.h + 2 * hug)
                break;
            places.bands.push_back(box);
        }
        for (const Box &band : places.bands) {
            if (places.all.empty())
                places.all = band;
            const int l = std::min(places.all.x, band.x), t = std::min(places.all.y, band.y);
            places.all = {l, t, std::max(places.all.right(), band.right()) - l,
                          std::max(places.all.bottom(), band.bottom()) - t};
        }
        return places;
    }

    // Whether the bands of `places` in `a` differ from them in `b`, where the stop stands moved by
    // (`dx`, `dy`) (a page scrolled meanwhile).
    static bool bandsDiffer(const Screen::Picture &a, const Screen::Picture &b, const RingPlaces &places, int dx = 0,
                            int dy = 0)
    {
        constexpr int band = 3;
        for (const Box &outer : places.bands) {
            const Box inner{outer.x + band, outer.y + band, outer.w - 2 * band, outer.h - 2 * band};
            for (int y = outer.y; y < outer.bottom(); ++y)
                for (int x = outer.x; x < outer.right(); ++x)
                    if (!inner.contains(x, y) && !places.skip.contains(x, y) && a.area.contains(x, y) &&
                        b.area.contains(x + dx, y + dy) && a.at(x, y) != b.at(x + dx, y + dy))
                        return true;
        }
        return false;
    }

    static RingPlaces shifted(const RingPlaces &places, int dx, int dy)
    {
        const auto move = [&](Box box) {
            if (!box.empty()) {
                box.x += dx;
                box.y += dy;
            }
            return box;
        };
        RingPlaces out;
        for (const Box &band : places.bands)
            out.bands.push_back(move(band));
        out.skip = move(places.skip);
        out.all = move(places.all);
        return out;
    }

    // A stop whose ring is still to be judged: it was pictured with the focus, and is pictured
    // without it once the focus is off its places, where it stands then (the next stop may stand
    // over it, or a page scroll it away and back, before).
    struct PendingRing {
        Stop stop;
        RingPlaces places;
        Screen::Picture focused;
    };
    std::vector<PendingRing> m_pendingRings;

    void judgePendingRings(const std::string &where)
    {
        const Box focusBox = m_focus ? boxOf(m_focus.get()) : Box{};
        for (auto it = m_pendingRings.begin(); it != m_pendingRings.end();) {
            const Box now = boxOf(it->stop.node.get());
            if (m_judged.contains(it->stop.path) || now.empty() || now.w != it->stop.box.w || now.h != it->stop.box.h) {
                it = m_pendingRings.erase(it);
                continue;
            }
            const int dx = now.x - it->stop.box.x, dy = now.y - it->stop.box.y;
            const RingPlaces there = shifted(it->places, dx, dy);
            if (focusPath() == it->stop.path || !focusBox.meet(there.all).empty()) {
                ++it;
                continue;
            }
            m_judged.insert(it->stop.path);
            if (!bandsDiffer(it->focused, stillPicture(there), it->places, dx, dy))
                fault(where, "3 ring", it->stop.who() + " draws no focus ring at " + it->stop.box.text());
            it = m_pendingRings.erase(it);
        }
    }

    // A picture of the places once it holds still (a ring that fades in, a repaint on its way).
    Screen::Picture stillPicture(const RingPlaces &places)
    {
        PhaseTimer timer(m_phases, "ring picture");
        // Two answers from the app: it has run its event loop, and painted what the focus change
        // asked for, since.
        for (int i = 0; i < 2 && m_application; ++i) {
            NoError e;
            atspi_accessible_get_child_count(m_application.get(), &e);
        }
        Screen::Picture last = m_screen.grab(places.all);
        for (int i = 0; i < 20; ++i) {
            QThread::msleep(80);
            Screen::Picture now = m_screen.grab(places.all);
            if (!bandsDiffer(last, now, places))
                return now;
            last = std::move(now);
        }
        return last;
    }

    Stop stopOf(const Node &node)
    {
        Stop stop;
        stop.node = share(node.get());
        stop.path = pathOf(node.get());
        stop.role = roleOf(node.get());
        stop.name = nameOf(node.get());
        stop.box = boxOf(node.get());
        return stop;
    }

    // Goes round the Tab stops from the focused one with Tab (or Shift+Tab), until the focus comes
    // back to where it began. Judges each stop's ring and sight when `judge`.
    std::vector<Stop> cycle(const std::string &where, bool backwards, bool judge)
    {
        std::vector<Stop> stops;
        if (!m_focus)
            return stops;
        const std::string start = focusPath();
        Stop current = stopOf(m_focus);
        if (judge)
            m_pendingRings.clear();
        std::optional<RingPlaces> places;
        std::optional<Screen::Picture> focusedPicture;
        auto look = [&](Stop &stop) {
            const auto up = ancestors(stop.node.get());
            m_regionChains[stop.path] = up;
            if (stop.role == "list item") {
                stop.inList = true;
            } else {
                Node parent = parentOf(stop.node.get());
                for (int i = 0; i < 2 && parent && !stop.inList; ++i, parent = parentOf(parent.get())) {
                    const std::string role = roleOf(parent.get());
                    stop.inList = role == "list" || role == "list item";
                }
            }
            if (!judge || m_judged.contains(stop.path))
                return;
            // Named, saying it takes the focus, with a role that says what it does.
            Seen heard;
            heard.role = stop.role;
            heard.name = stop.name;
            heard.states = statesOf(stop.node.get());
            heard.text = textOf(stop.node.get());
            heard.box = stop.box;
            if (stop.name.empty())
                fault(where, "3 named", "a Tab stop without a name: " + heard.line());
            if (!heard.is("focusable"))
                fault(where, "3 role", "a Tab stop that does not say it takes the focus: " + heard.line());
            heard.states.insert("focusable");
            checkRole(heard, where);
            // In sight: inside each of the parts that hold it.
            for (const auto &[path, box] : up)
                if (!box.empty() && stop.box.meet(box).empty()) {
                    fault(where, "3 shows", stop.who() + " takes the focus out of sight at " + stop.box.text());
                    break;
                }
            places = ringPlaces(stop, up);
            focusedPicture = stillPicture(*places);
        };
        // The stop the focus began on was not reached by Tab and may rightly show no ring: it is
        // judged once Tab comes back to it.
        const bool judgeAll = judge;
        judge = false;
        look(current);
        judge = judgeAll;
        for (int step = 0; step < 150; ++step) {
            stops.push_back(current);
            const std::string before = current.path;
            if (backwards)
                keyWith(kShift, kTab);
            else
                key(kTab);
            if (!focusMovesFrom(before)) {
                fault(where, backwards ? "2 Shift+Tab" : "2 Tab",
                      "the focus does not move on from " + current.who() + " (or no focus event tells a reader)");
                return stops;
            }
            // The stop just left: does its ring go? Judged where it stands once the focus is off
            // its places: now, or a few stops on (the next one may cover its place, a scrolled
            // page move it).
            if (judge && places && focusedPicture && !m_judged.contains(current.path))
                m_pendingRings.push_back({current, *places, *focusedPicture});
            if (!m_pendingRings.empty())
                judgePendingRings(where);
            places.reset();
            focusedPicture.reset();
            if (focusPath() == start) {
                if (judge && !m_judged.contains(start)) {
                    // Reached by Tab now: its ring, then back onto it.
                    Stop first = stopOf(m_focus);
                    look(first);
                    key(kTab);
                    if (focusMovesFrom(start) && places && focusedPicture) {
                        m_judged.insert(start);
                        if (!bandsDiffer(*focusedPicture, stillPicture(*places), *places))
                            fault(where, "3 ring", first.who() + " draws no focus ring at " + first.box.text());
                        const std::string next = focusPath();
                        keyWith(kShift, kTab);
                        focusMovesFrom(next);
                    }
                }
                return stops;
            }
            if (std::any_of(stops.begin(), stops.end(), [&](const Stop &each) { return each.path == focusPath(); })) {
                fault(where, backwards ? "2 Shift+Tab" : "2 Tab",
                      "the round never comes back to " + stops.front().who() + ", where the focus was: from " +
                          current.who() + " it goes back to " + stopOf(m_focus).who());
                stops.erase(stops.begin());
                return stops;
            }
            current = stopOf(m_focus);
            look(current);
        }
        fault(where, "2 Tab", "Tab never came back to where it began after 150 stops");
        return stops;
    }

    // Whether `b` comes after `a` as the screen reads: of the two parts of the window that hold
    // them apart (the sidebar and the screen, the toolbar and the screen, a header and a list),
    // the one holding `b` is to the trailing side on the same line, or below.
    bool readsAfter(const Stop &a, const Stop &b)
    {
        auto chain = [this](const Stop &stop) {
            std::vector<std::pair<std::string, Box>> out;
            for (const auto &each : m_regionChains[stop.path])
                out.insert(out.begin(), each);
            out.emplace_back(stop.path, stop.box);
            return out;
        };
        const auto ca = chain(a), cb = chain(b);
        size_t common = 0;
        while (common < ca.size() && common < cb.size() && ca[common].first == cb[common].first)
            ++common;
        Box ra = common < ca.size() ? ca[common].second : a.box;
        Box rb = common < cb.size() ? cb[common].second : b.box;
        if (ra.empty() || rb.empty() || ra.holds(rb) || rb.holds(ra)) {
            ra = a.box;
            rb = b.box;
        }
        if (ra.empty() || rb.empty() || ra.holds(rb) || rb.holds(ra))
            return true;
        const int overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.y, rb.y);
        if (overlap * 2 >= std::min(ra.h, rb.h))
            return rb.right() > ra.x + 2;
        return rb.bottom() > ra.y + 2;
    }

    // (2) a round of Tab goes in reading order, one part of the window after another: one step
    // only goes back, from the last stop to the first; Shift+Tab goes the same round backwards.
    void checkOrder(const std::string &where, const std::vector<Stop> &forward, const std::vector<Stop> &backward)
    {
        auto list = [](const std::vector<Stop> &stops) {
            std::string out;
            for (const Stop &stop : stops)
                out += "\n    " + stop.who() + " at " + stop.box.text();
            return out;
        };
        if (forward.size() < 2)
            return;
        std::vector<std::string> ahead, back;
        for (const Stop &stop : forward)
            ahead.push_back(stop.path);
        for (const Stop &stop : backward)
            back.push_back(stop.path);
        if (!back.empty()) {
            std::vector<std::string> reversed{ahead.front()};
            reversed.insert(reversed.end(), ahead.rbegin(), ahead.rend() - 1);
            if (reversed != back)
                fault(where, "2 Shift+Tab",
                      "Shift+Tab does not go Tab's round backwards: Tab" + list(forward) + "\n  Shift+Tab" +
                          list(backward));
        }
        std::vector<std::string> backwards;
        const size_t n = forward.size();
        for (size_t i = 0; i < n; ++i) {
            const Stop &a = forward[i];
            const Stop &b = forward[(i + 1) % n];
            if (!readsAfter(a, b))
                backwards.push_back(a.who() + " at " + a.box.text() + " to " + b.who() + " at " + b.box.text());
        }
        if (backwards.size() > 1) {
            std::string steps;
            for (const std::string &each : backwards)
                steps += "\n    " + each;
            fault(where, "2 reading order",
                  "Tab goes back against the reading order " + std::to_string(backwards.size()) +
                      " times a round (once is the round's end):" + steps + "\n  the round:" + list(forward));
        }
    }

    // ---- the walk ----

    // A screen of the window or a sheet, as the walk stands in it.
    struct Place {
        std::string where;     // how it was reached, for reports
        std::string window;    // the path of its top-level window
        std::string signature; // what tells it from another screen of the same window
        std::string opener;    // the path of the control that opened it
        std::string openerWho; // and its role and name
        // Brings it back after an action left it (a sheet opened anew), giving its window; empty
        // if it cannot.
        std::function<std::string()> reopen;
    };

    // (2) A reader goes through the screen in the order of the bus's tree: of two neighbouring
    // parts of one element that both show something, the second is to the trailing side on the
    // same line, or below (an overlay drawn over its neighbours is read where it shows, not last).
    void checkReaderOrder(const Reading &reading, const Place &place)
    {
        const int windowIndex = reading.windowIndex(place.window);
        if (windowIndex < 0)
            return;
        // Whether an element shows something a reader hears: a name, or a part that has one.
        std::vector<char> says(reading.all.size(), 0);
        for (size_t i = reading.all.size(); i-- > 0;) {
            const Seen &each = reading.all[i];
            if (each.window != windowIndex || !each.is("showing") || each.box.empty())
                continue;
            if (!each.name.empty())
                says[i] = 1;
            if (says[i] && each.parent >= 0)
                says[size_t(each.parent)] = 1;
        }
        std::map<int, std::vector<const Seen *>> parts; // an element's showing parts, in the bus's order
        for (size_t i = 0; i < reading.all.size(); ++i)
            if (says[i] && reading.all[i].parent >= 0 && int(i) != windowIndex)
                parts[reading.all[i].parent].push_back(&reading.all[i]);
        for (const auto &[parent, list] : parts) {
            if (reading.all[size_t(parent)].role == "list")
                continue; // a list's rows come in its own order
            for (size_t i = 0; i + 1 < list.size(); ++i) {
                const Box &a = list[i]->box, &b = list[i + 1]->box;
                if (a.holds(b) || b.holds(a))
                    continue;
                const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
                const bool sameLine = overlap * 2 >= std::min(a.h, b.h);
                const bool before = sameLine ? b.right() <= a.x + 2 : b.bottom() <= a.y + 2;
                if (before)
                    fault(place.where, "2 reader order",
                          "a reader hears " + list[i + 1]->role + " \"" + list[i + 1]->name + "\" at " + b.text() +
                              " after " + list[i]->role + " \"" + list[i]->name + "\" at " + a.text() +
                              ", which the screen shows after it");
            }
        }
    }

    // Every control of the screen a pointer can use is one the keyboard reaches, in Tab's round
    // (a list's rows, which the arrows reach, aside).
    void checkReached(const Reading &reading, const Place &place, const std::vector<Stop> &round)
    {
        if (round.empty())
            return;
        const int windowIndex = reading.windowIndex(place.window);
        if (windowIndex < 0)
            return;
        std::set<std::string> reached;
        for (const Stop &stop : round) {
            reached.insert(stop.path);
            reached.insert(stop.who());
        }
        for (const Seen &each : reading.all) {
            if (each.window != windowIndex || !each.is("showing") || !each.is("enabled"))
                continue;
            const bool usable = std::find(each.actions.begin(), each.actions.end(), "Press") != each.actions.end() ||
                                each.is("editable");
            if (!usable || each.role == "list item" || each.role.find("menu") != std::string::npos)
                continue;
            if (reached.contains(each.path) || reached.contains(each.role + " \"" + each.name + "\""))
                continue;
            fault(place.where, "2 Tab cycle", "Tab's round never reaches " + each.line());
        }
    }

    // (8) A screen change made while another window is in front (a link handed to the running app,
    // an alert's answer, a sheet's choice) hands on the focus its window gives back once it is
    // active again, as the same change made in front does: into the screen that came (or on the
    // sidebar's control that chose it), and after Back on the control that opened it; never on the
    // window's first control or another of the window's own. Once for each screen a control opens,
    // from where the walk stands again once it went back from it.
    std::set<std::string> m_changedBehind;
    void changeBehind(const Place &place, const Stop &stop, const std::string &signature, size_t roundSize)
    {
        if (!m_changedBehind.insert(signature).second || !stillThere(place) || !focusOn(stop, roundSize))
            return;
        const std::string where = place.where + " > " + stop.who() + " with another window in front";
        trace("opens it again behind another window: " + where);
        const Node opener = share(m_focus.get());
        const std::string openerPath = focusPath();
        if (!behindAnotherWindow()) {
            backInFront(place.window);
            trace("the app's window stays active with another in front");
            return;
        }
        const bool pressed = pressByAction(opener.get()) || pressByAction(stop.node.get());
        const bool changed =
            pressed &&
            pollUntil([&] { return !m_app->running() || signatureOf(read(), place.window) == signature; }, 8000);
        backInFront(place.window);
        if (!changed) {
            trace("pressed by its action behind another window, " + stop.who() + " opens nothing");
            return;
        }
        const Reading opened = afterKey();
        const Seen *focus = checkFocus(opened, where, "8 behind", place.window, {},
                                       "once the window is active again, the screen opened behind it");
        const bool onOpener =
            focus && (focus->path == openerPath || focus->path == stop.path || focus->name == stop.name);
        if (focus && !onOpener && (focus->path == m_firstControl || m_windowStops.contains(focus->path)))
            fault(where, "8 behind",
                  "the focus went to the window's own control " + focus->line() + ", not into the screen that came");
        checkReading(opened, where);
        const int windowIndex = opened.windowIndex(place.window);
        const Seen *back = nullptr;
        for (const Seen &each : opened.all)
            if (each.window == windowIndex && each.is("showing") && each.role == "push button" && each.name == "Back")
                back = &each;
        if (!back)
            return;
        const Node backNode = share(back->node.get());
        if (!behindAnotherWindow()) {
            backInFront(place.window);
            return;
        }
        const bool returned =
            pressByAction(backNode.get()) &&
            pollUntil([&] { return !m_app->running() || signatureOf(read(), place.window) == place.signature; }, 8000);
        backInFront(place.window);
        if (!returned) {
            fault(where, "8 behind", "Back pressed behind another window does not go back");
            return;
        }
        checkFocus(afterKey(), where, "8 behind", place.window, {openerPath, stop.path, stop.who()},
                   "once the window is active again, after Back behind it");
    }

    // (8) The screen a route pushed in the window, left by its Back with another window in front:
    // once the window is active again the focus is on the control that opened it (the control that
    // opened the menu whose item did). True when it went back.
    bool leftBehind(const Place &place)
    {
        if (place.window != m_frame || place.opener.empty())
            return false;
        const Reading reading = read();
        const std::string signature = signatureOf(reading, m_frame);
        const int windowIndex = reading.windowIndex(m_frame);
        const Seen *back = nullptr;
        for (const Seen &each : reading.all)
            if (each.window == windowIndex && each.is("showing") && each.role == "push button" && each.name == "Back")
                back = &each;
        if (!back)
            return false;
        const std::string where = place.where + " left with another window in front";
        trace(where);
        const Node backNode = share(back->node.get());
        if (!behindAnotherWindow()) {
            backInFront();
            return false;
        }
        const bool left =
            pressByAction(backNode.get()) &&
            pollUntil([&] { return !m_app->running() || signatureOf(read(), m_frame) != signature; }, 8000);
        backInFront();
        if (!left) {
            fault(where, "8 behind", "Back pressed behind another window does not go back");
            return false;
        }
        checkFocus(afterKey(), where, "8 behind", m_frame, {place.opener, place.openerWho},
                   "once the window is active again, after Back behind it");
        return true;
    }

    // The stop after a menu's opener in its round, which takes the focus where the menu's choice
    // removes the opener (a row archived).
    std::vector<std::string> m_afterOpener;
    void noteAfterOpener(const Stop &opener, const std::vector<Stop> &round)
    {
        m_afterOpener.clear();
        std::vector<std::pair<std::string, std::string>> following;
        for (size_t i = 0; i < round.size(); ++i)
            if (round[i].path == opener.path) {
                m_afterOpener = {round[(i + 1) % round.size()].path, round[(i + 1) % round.size()].who()};
                for (size_t k = 1; k < round.size(); ++k)
                    following.emplace_back(round[(i + k) % round.size()].path, round[(i + k) % round.size()].name);
            }
        m_nextOf[opener.path] = m_afterOpener;
        m_followingOf[opener.path] = std::move(following);
    }
    std::map<std::string, std::vector<std::string>> m_nextOf;
    // The stops of the round after each opener, in Tab order, by path and name: where an answer
    // removed the opener and the stops after it (a project archived with its sessions), the first
    // one left is its heir.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> m_followingOf;

    // Whether `element` is in the window's sidebar: the side of its split pane that holds a list.
    static bool inSidebar(const Reading &reading, const Seen &element)
    {
        for (int at = element.parent; at >= 0; at = reading.all[size_t(at)].parent) {
            const int up = reading.all[size_t(at)].parent;
            if (up < 0 || reading.all[size_t(up)].role != "split pane")
                continue;
            const Seen &side = reading.all[size_t(at)];
            return std::any_of(reading.all.begin(), reading.all.end(),
                               [&](const Seen &each) { return each.role == "list" && reading.within(each, side); });
        }
        return false;
    }

    static bool isFileChooser(const Reading &reading, const Seen &window)
    {
        return window.role == "dialog" && std::any_of(reading.all.begin(), reading.all.end(), [&](const Seen &each) {
                   return each.window == int(&window - reading.all.data()) && each.role == "tree" &&
                          each.name == "Files";
               });
    }

    static bool isMenuWindow(const Reading &reading, const Seen &window)
    {
        if (window.role == "menu" || window.role == "popup menu")
            return true;
        if (window.role != "window")
            return false;
        for (const Seen &each : reading.all)
            if (each.window == int(&window - reading.all.data()) && each.role == "menu item")
                return true;
        return false;
    }

    // What tells one screen of a window (or of a sheet) from another: the headings it shows and
    // whether it has a way back.
    static std::string signatureOf(const Reading &reading, const std::string &windowPath)
    {
        const Seen *window = reading.byPath(windowPath);
        if (!window)
            return {};
        std::string out = window->role + ":" + window->name;
        const auto inList = [&](const Seen &each) {
            for (int at = each.parent; at >= 0; at = reading.all[size_t(at)].parent)
                if (reading.all[size_t(at)].role == "list" || reading.all[size_t(at)].role == "list item")
                    return true;
            return false;
        };
        // Not a heading inside a list's rows (a transcript's, which streams).
        for (const Seen &each : reading.all)
            if (each.window == int(window - reading.all.data()) && each.is("showing") &&
                (each.role == "heading" || (each.role == "push button" && each.name == "Back")) && !inList(each))
                out += "|" + each.role + ":" + each.name;
        return out;
    }

    std::set<std::string> windowPaths(const Reading &reading)
    {
        std::set<std::string> out;
        for (const Seen *window : reading.windows())
            out.insert(window->path);
        return out;
    }

    // (1) and (4): exactly one element holds the focus, named, inside `window`, and (for an
    // action) one of `allowed`; never the window's first control unless allowed.
    const Seen *checkFocus(const Reading &reading, const std::string &where, const std::string &invariant,
                           const std::string &window, const std::vector<std::string> &allowed, const std::string &after)
    {
        const std::vector<const Seen *> focused = reading.focused();
        std::vector<const Seen *> shown;
        for (const Seen *each : focused)
            if (each->is("showing"))
                shown.push_back(each);
        if (shown.empty()) {
            fault(where, invariant, after + ": no element is focused");
            return nullptr;
        }
        const Seen *focus = shown.front();
        if (m_focus && shown.size() > 1)
            for (const Seen *each : shown)
                if (each->path == focusPath())
                    focus = each;
        if (focus->name.empty())
            fault(where, invariant, after + ": the focus is on an element without a name: " + focus->line());
        const Seen *inWindow = reading.byPath(window);
        if (inWindow && !reading.within(*focus, *inWindow))
            fault(where, invariant, after + ": the focus is outside it, on " + focus->line());
        // A row is on the bus twice, as its list's item and as the button it is (which the focus
        // events name): the same control by its name.
        // A row whose summary changed with the action (an automation disabled) is the same row
        // by its title, the summary's first part.
        const auto title = [](const std::string &name) { return name.substr(0, name.find(", ")); };
        const bool row =
            focus->role == "list item" || (focus->parent >= 0 && reading.all[size_t(focus->parent)].role == "list");
        const auto named = [&](const std::string &each) {
            const size_t open = each.find('"');
            if (open == std::string::npos)
                return false;
            const std::string name = each.substr(open + 1, each.size() - open - 2);
            return name == focus->name ||
                   (row && name.find(", ") != std::string::npos && title(name) == title(focus->name));
        };
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), focus->path) == allowed.end() &&
            std::none_of(allowed.begin(), allowed.end(), named)) {
            std::string wanted;
            for (const std::string &each : allowed)
                if (each.find('"') != std::string::npos)
                    wanted += (wanted.empty() ? "" : " or ") + each;
            fault(where, invariant, after + ": the focus went to " + focus->line() + ", not " + wanted);
        } else if (!allowed.empty() && !m_firstControl.empty() && focus->path == m_firstControl &&
                   std::find(allowed.begin(), allowed.end(), focus->path) == allowed.end()) {
            fault(where, invariant, after + ": the focus fell back to the window's first control " + focus->line());
        }
        return focus;
    }

    // Moves the focus onto `stop` by Tab, as a keyboard user does, within `limit` stops: the same
    // element, or one of the same role and name (a sheet opened anew).
    bool focusOn(const Stop &stop, size_t limit)
    {
        const auto there = [&] {
            return m_focus && (focusPath() == stop.path ||
                               (roleOf(m_focus.get()) == stop.role && nameOf(m_focus.get()) == stop.name));
        };
        if (there())
            return true;
        for (size_t i = 0; i < limit + 2; ++i) {
            const std::string before = focusPath();
            key(kTab);
            if (!focusMovesFrom(before, 4000))
                return false;
            if (there())
                return true;
        }
        return false;
    }

    // Waits for what a key set off: the focus handed on and the windows in place.
    Reading afterKey()
    {
        focusSettles();
        return read();
    }

    // Leaves a sheet, a menu or a screen the walk went into, and checks the focus is back on the
    // opener (4). Returns whether the place before shows again.
    bool leave(const Place &inner, const Place &outer, bool sheet)
    {
        const std::string what = sheet ? "Escape" : "Alt+Left";
        if (sheet)
            key(kEscape);
        else
            keyWith(kAlt, kLeft);
        std::string shown;
        bool back = pollUntil(
            [&] {
                if (!m_app->running())
                    return true;
                if (sheet)
                    return !showsWindow(inner.window);
                shown = signatureOf(read(), outer.window);
                return shown != inner.signature;
            },
            8000);
        if (!back) {
            fault(inner.where, "4 " + what, what + " does not leave it");
            return false;
        }
        // A screen that replaced the place rather than being pushed over it (a saved editor's
        // list) goes back elsewhere: the walk takes its place up again from there.
        if (!sheet && shown != outer.signature) {
            trace("Alt+Left went elsewhere from " + inner.where);
            return false;
        }
        // A sheet that took the place of the sheet it was opened from (Settings' "Add a Project")
        // goes back to the window: to where that sheet was opened from.
        const bool replaced = sheet && !showsWindow(outer.window);
        if (sheet)
            activateWindow(replaced ? std::string() : outer.window);
        const Reading reading = afterKey();
        std::vector<std::string> allowed{inner.opener, inner.openerWho};
        if (replaced && !outer.opener.empty()) {
            allowed.push_back(outer.opener);
            allowed.push_back(outer.openerWho);
        }
        checkFocus(reading, inner.where, "4 " + what, replaced ? m_frame : outer.window, allowed,
                   "after " + what + " back to " + outer.where);
        checkReading(reading, outer.where);
        return true;
    }

    bool stillThere(const Place &place)
    {
        const Reading reading = recent();
        return windowPaths(reading).contains(place.window) && signatureOf(reading, place.window) == place.signature;
    }

    // Where the walk has been: screens judged in full, controls activated.
    std::set<std::string> m_explored;
    std::set<std::string> m_tried;
    std::set<std::string> m_windowStops;                   // the stops of the window's first screen
    std::set<std::string> m_windowStopNames;               // and their names (a row is on the bus twice)
    std::string m_firstControl;                            // the window's first control, where lost focus falls
    std::map<std::string, std::set<std::string>> m_shapes; // a list's screens: the roles of their stops
    int m_depthLimit = 0;
    bool m_routed = false; // the walk began on a screen a route led to

    // Judges the place the walk has just arrived at, then acts on its controls. A sheet the walk
    // opened anew to go on is the one `place` names when it returns.
    void explore(Place &place, int depth)
    {
        m_doing = "arrived at " + place.where;
        stopIfTheAppEnded();
        focusSettles();
        Reading reading = read();
        place.signature = signatureOf(reading, place.window);
        // (1) the focus is inside it and named: in a screen of the window, not on the window's own
        // controls.
        const Seen *focus = checkFocus(reading, place.where, "1 focus on opening", place.window, {}, "once it opens");
        // On the window's first screen its first control may be the right one only if it is where
        // the user types (key onboarding's field), not a toolbar button.
        // The sidebar, which shows a screen beside it, keeps the focus on the control that chose
        // it, so that the arrows and Tab go on through the sidebar. (A row is on the bus twice, as
        // its list's item and as the button it is.)
        // The window's first screen come back (a project archived from its settings): its own
        // first control is where the focus belongs, as when the window opened on it.
        const bool startScreen =
            place.window == m_frame && !m_startSignature.empty() && place.signature == m_startSignature;
        const bool sidebarChose =
            focus && !place.opener.empty() &&
            (focus->path == place.opener || place.openerWho.ends_with("\"" + focus->name + "\"")) &&
            inSidebar(reading, *focus);
        if (focus && place.window == m_frame && !sidebarChose &&
            ((depth > 0 || m_routed) && !startScreen ? m_windowStops.contains(focus->path)
                                                     : focus->path == m_firstControl && !focus->is("editable")))
            fault(place.where, "1 focus on opening",
                  "the focus is on the window's own control " + focus->line() + ", not in the screen");
        // (The focus events may name a row as the button it is, which the cycles follow.)
        if (focus && !(m_focus && nameOf(m_focus.get()) == focus->name)) {
            m_focus = share(focus->node.get());
        } else if (!focus) {
            key(kTab);
            focusMovesFrom(focusPath(), 3000);
        }
        checkReading(reading, place.where);
        // What the walk reaches, and when: a run that takes too long says where.
        std::fprintf(stderr, "bus walk %5.1fs: %s\n", double(m_clock.elapsed()) / 1000, place.where.c_str());
        if (qEnvironmentVariableIsSet("VEXLOR_BUS_LISTING"))
            std::fprintf(stderr, "=== %s (%s)\n%s", place.where.c_str(), place.signature.c_str(),
                         reading.listing().c_str());
        // An alert, a choice of a few buttons, is always answered: each of its answers hands the
        // focus on.
        const bool alert = place.signature.starts_with("alert:");
        if (m_explored.contains(place.signature) || (depth > m_depthLimit && !(alert && depth <= m_depthLimit + 1)))
            return;
        m_explored.insert(place.signature);

        const std::vector<Stop> forward = cycle(place.where, false, true);
        const std::vector<Stop> backward = cycle(place.where, true, false);
        checkOrder(place.where, forward, backward);
        {
            // As the screen stands once the rounds are done (a part that came in late included).
            const Reading now = read();
            checkReached(now, place, forward);
            checkReaderOrder(now, place);
        }
        if (m_windowStops.empty()) {
            for (const Stop &stop : forward)
                m_windowStops.insert(stop.path);
        }
        checkScrolledAway(place, forward, depth > 0 || m_routed);

        // Each control's own action first, then the context menus (whose actions archive and
        // delete what the first pass may still open).
        int unreachable = 0; // stops in a row the keyboard could not reach
        int recoveries = 0;
        for (const bool menus : {false, true})
            for (const Stop &stop : forward) {
                if (depth == 0 && !(m_topPasses & (menus ? 2 : 1)))
                    break;
                if (!m_app->running() || ::testing::Test::HasFatalFailure())
                    return;
                if ((depth > 0 || m_routed) && place.window == m_frame &&
                    (m_windowStops.contains(stop.path) || m_windowStopNames.contains(stop.name)))
                    continue; // the window's own controls were tried from its first screen
                const std::string tried =
                    place.signature.substr(0, place.signature.find('|')) + "|" + stop.who() + (menus ? "|menu" : "");
                if (!m_tried.insert(tried).second)
                    continue;
                if (menus && !stop.inList)
                    continue;
                // A list's rows of one kind do alike: the first of each is acted on.
                if (stop.inList && !m_tried
                                        .insert(tried.substr(0, tried.find('|')) + "|row kind " + rowKind(stop) +
                                                (menus ? "|menu" : ""))
                                        .second) {
                    trace("passes over " + stop.who() + ", a row of a kind acted on");
                    continue;
                }
                // Back does what Alt+Left does, which leaving every pushed screen checks.
                if (stop.name == "Back")
                    continue;
                if (!stillThere(place)) {
                    trace("no longer at " + place.where + " for " + stop.who());
                    if (place.reopen) {
                        const std::string window = place.reopen();
                        if (window.empty())
                            return;
                        place.window = window;
                        focusSettles();
                    } else if (depth > 0 || m_routed) {
                        // An action went on to another screen: back, as the user goes.
                        for (int i = 0; i < 3 && !stillThere(place); ++i) {
                            keyWith(kAlt, kLeft);
                            focusSettles();
                        }
                        if (!stillThere(place))
                            return;
                    }
                }
                if (!place.reopen && !statesOf(stop.node.get()).contains("showing"))
                    continue; // gone with what an earlier action changed
                if (!focusOn(stop, forward.size())) {
                    // Where no window manager gives the keyboard back to a window: a click on it,
                    // after Escape on whatever an action left open over it.
                    if (!activateWindow(place.window == m_frame ? std::string() : place.window)) {
                        key(kEscape);
                        focusSettles();
                        activateWindow(place.window == m_frame ? std::string() : place.window);
                    }
                    if (!focusOn(stop, forward.size())) {
                        trace("cannot Tab to " + stop.who());
                        // Gone with what an earlier action did (a project archived, a question
                        // answered), or a row of a list, which the arrows reach, not Tab.
                        const Reading now = read();
                        const int windowIndex = now.windowIndex(place.window);
                        const auto inWindow = [&](const Seen &each) { return each.window == windowIndex; };
                        const bool stillAStop =
                            !stop.inList && std::any_of(now.all.begin(), now.all.end(), [&](const Seen &each) {
                                return inWindow(each) && each.role == stop.role && each.name == stop.name &&
                                       each.is("showing") && each.is("enabled") && each.is("focusable");
                            });
                        if (!stillAStop)
                            continue;
                        // A stop of the screen the keyboard is in, which Tab never reaches.
                        const Seen *focused = now.byPath(focusPath());
                        if (focused && inWindow(*focused)) {
                            fault(place.where, "2 Tab cycle",
                                  "Tab goes round without reaching " + stop.who() + ", a stop of the screen");
                            continue;
                        }
                        if (++unreachable >= 3) {
                            // From the window's first screen, the walk goes on once the window
                            // takes the keyboard again; elsewhere it gives up the screen.
                            fault(place.where, "4 keyboard",
                                  "the keyboard reaches none of its controls after " + stop.who());
                            if (depth > 0 || m_routed || ++recoveries > 2)
                                return;
                            for (int i = 0; i < 2; ++i) {
                                key(kEscape);
                                focusSettles();
                            }
                            activateWindow();
                            unreachable = 0;
                        }
                        continue;
                    }
                }
                unreachable = 0;
                if (menus)
                    contextMenu(place, stop, forward, depth);
                else
                    act(place, stop, forward, depth);
            }
    }

    // (7) A control of a list's row that holds the focus keeps it, on the bus too, when the user
    // scrolls its row out of view with the wheel: exactly one element reports the focus, and it is
    // that control (a reader that loses it finds no focus at all); Tab goes on from it to the stop
    // after it, not to whatever follows the list. Once for each list the walk meets.
    std::set<std::string> m_listsScrolled;
    std::map<std::string, int> m_listTries;
    void checkScrolledAway(const Place &place, const std::vector<Stop> &round, bool windowsOwnTried)
    {
        for (size_t i = 0; i < round.size(); ++i) {
            const Stop &stop = round[i];
            const Stop &after = round[(i + 1) % round.size()];
            if (after.path == stop.path || stop.role == "list" ||
                (windowsOwnTried && m_windowStops.contains(stop.path)))
                continue;
            const Reading before = recent();
            const Seen *seen = before.byPath(stop.path);
            const Seen *list = seen;
            while (list && list->role != "list")
                list = list->parent >= 0 ? &before.all[size_t(list->parent)] : nullptr;
            // One stop of each list, of the first three tried whose row the list can scroll away.
            const std::string listKey = list ? list->role + " \"" + list->name + "\" of " + place.signature : "";
            if (!list || list->box.empty() || m_listsScrolled.contains(listKey) || ++m_listTries[listKey] > 3)
                continue;
            const std::string where = place.where + " > " + stop.who() + " scrolled out of view";
            trace("scrolls " + stop.who() + " out of view");
            if (!focusOn(stop, round.size()))
                continue;
            // Away from it, down and then up, a notch at a time, until it no longer shows in the list.
            Node listNode = share(list->node.get());
            const Box listBox = boxOf(listNode.get());
            const auto away = [&] { return boxOf(stop.node.get()).meet(listBox).empty(); };
            for (const char *wheel : {"b5c", "b4c"})
                for (int notch = 0; notch < 40 && !away(); ++notch) {
                    NoError e;
                    ++s_actingKeys;
                    const Box was = boxOf(stop.node.get());
                    atspi_generate_mouse_event(listBox.x + listBox.w / 2, listBox.y + listBox.h / 2, wheel, &e);
                    // Each notch once the list has taken the last (the row moved), or the list is at its end.
                    if (!pollUntil([&] { return !(boxOf(stop.node.get()) == was); }, 1000))
                        break;
                }
            if (!away()) {
                trace("the list never scrolls " + stop.who() + " out of view");
                continue;
            }
            m_listsScrolled.insert(listKey);
            focusSettles(300, 2000);
            const Reading scrolled = read();
            const std::vector<const Seen *> focused = scrolled.focused();
            if (focused.empty()) {
                fault(where, "7 scrolled away",
                      "no element reports the focus once " + stop.who() + " scrolled out of view");
            } else if (focused.size() == 1 && focused.front()->path != stop.path &&
                       focused.front()->name != stop.name) { // a row reads as its item and as its button
                fault(where, "7 scrolled away",
                      "the focus reads as " + focused.front()->line() + ", not " + stop.who() +
                          ", once that scrolled out of view");
            }
            checkReading(scrolled, where);
            key(kTab);
            if (!focusMovesFrom(stop.path)) {
                fault(where, "7 scrolled away", "Tab does not move on from " + stop.who() + " scrolled out of view");
            } else if (focusPath() != after.path && nameOf(m_focus.get()) != after.name) {
                fault(where, "7 scrolled away",
                      "Tab from " + stop.who() + " scrolled out of view goes to " + stopOf(m_focus).who() + ", not " +
                          after.who());
            }
            focusSettles(300, 2000);
        }
    }

    // What tells a list's rows apart as a keyboard and reader user meets them: the role, the states
    // that change what a row does (a project's row that expands, the open session's selected row),
    // and the roles of the parts it is made of.
    std::string rowKind(const Stop &stop)
    {
        std::string kind = stop.role;
        const std::set<std::string> states = statesOf(stop.node.get());
        for (const char *state : {"expandable", "expanded", "checkable", "checked", "selected", "editable"})
            if (states.contains(state))
                kind += std::string(" ") + state;
        kind += " of";
        for (Node &part : childrenOf(stop.node.get()))
            kind += " " + roleOf(part.get());
        return kind;
    }

    void act(const Place &place, const Stop &given, const std::vector<Stop> &round, int depth)
    {
        // A place opened anew (the app started again) shows its controls at new paths: the one
        // the keyboard has just reached by its role and name stands for the stop of the round.
        Stop stop = given;
        if (!recent().byPath(stop.path) && m_focus && roleOf(m_focus.get()) == stop.role &&
            nameOf(m_focus.get()) == stop.name)
            stop = stopOf(m_focus);
        trace("acts on " + stop.who());
        const std::string where = place.where + " > " + stop.who();
        std::vector<std::string> stays{stop.path, stop.who()};
        // Or the list that holds it, where the action took it out of use (a question answered).
        for (const auto &[path, box] : m_regionChains[stop.path])
            stays.push_back(path);
        // The round's stop after it: found by the stop as the round met it (`given`), whose path the
        // stop of a place opened anew no longer has; its successor is then known by role and name.
        for (size_t i = 0; i < round.size(); ++i)
            if (round[i].path == given.path) {
                stays.push_back(round[(i + 1) % round.size()].path);
                stays.push_back(round[(i + 1) % round.size()].who());
            }
        // Stop turns into a disabled Send: the focus goes to the conversation's main control as
        // it stands, the prompt, or while it is locked what unlocks it (the waiting question's
        // option, a requested secret's field).
        if (stop.name == "Stop")
            for (const Seen &each : recent().all)
                if (each.is("showing") && each.is("focusable") &&
                    (each.name == "Prompt" || each.role == "radio button" || each.role == "password text"))
                    stays.push_back(each.path);
        // A pushed screen's only control put out of use by its press (Context's "Compact context"
        // while it compacts) hands the focus to the screen's Back.
        for (const Stop &each : round)
            if (each.name == "Back")
                stays.push_back(each.path);
        Reading before = recent();
        const Seen *seen = before.byPath(stop.path);
        if (!seen)
            return;
        const std::set<std::string> states = seen->states;
        const std::string role = seen->role;

        // A field: something typed in it, so that what waits for it (a submit) can be pressed.
        if (role == "text" || role == "password text" || role == "entry" || states.contains("editable")) {
            // The design system's secret fields read only whether something is entered.
            const bool secret = role == "password text" || (seen->text && (*seen->text == "Empty"));
            if (seen->text && (seen->text->empty() || secret)) {
                key('a');
                checkFocus(afterKey(), place.where, "4 typing", place.window, stays, "after typing into " + stop.who());
                // Kept only in a secret field, for the submit that waits for it: a search left
                // typed into would hide what the walk has still to reach.
                if (!secret) {
                    key(0xff08); // BackSpace
                    afterKey();
                }
            }
            return;
        }
        // A picker: open, the next choice, Return.
        if (role == "combo box") {
            key(kSpace);
            pollUntil([&] { return statesOf(stop.node.get()).contains("expanded"); }, 3000);
            key(kDown);
            key(kReturn);
            const Reading after = afterKey();
            checkFocus(after, place.where, "4 choice", place.window, stays,
                       "after choosing from " + stop.who() + " with Down and Return");
            checkReading(after, place.where + " after a choice from " + stop.who());
            return;
        }
        // A switch: on and off again, the focus staying. (Qt's bridge says "checkable" of none:
        // what turns on and off reads by its role, or by "checked" where it is on.)
        const bool onAndOff = role == "check box" || role == "toggle button" || role == "switch" ||
                              ((states.contains("checkable") || states.contains("checked")) && role != "list item" &&
                               role != "radio button" && role.find("menu item") == std::string::npos);
        if (onAndOff) {
            key(kSpace);
            Reading after = afterKey();
            checkFocus(after, place.where, "4 toggle", place.window, stays, "after Space on " + stop.who());
            checkReading(after, place.where + " after Space on " + stop.who());
            const Seen *now = after.byPath(stop.path);
            if (now && now->is("focused")) {
                key(kSpace);
                afterKey();
            }
            return;
        }
        press(place, stop, role, stays, round, depth);
    }

    // A context menu, opened and closed, and each of its items.
    void contextMenu(const Place &place, const Stop &stop, const std::vector<Stop> &round, int depth)
    {
        const std::string where = place.where + " > " + stop.who();
        {
            key(kMenu);
            std::string menu;
            pollUntil(
                [&] {
                    menu = menuWindow();
                    return !menu.empty();
                },
                1500);
            if (!menu.empty()) {
                Place inMenu{where + " > its context menu", menu, {}, stop.path, stop.who(), {}};
                noteAfterOpener(stop, round);
                menuItems(place, inMenu, depth, [&] {
                    if (!focusOn(stop, round.size()))
                        return false;
                    key(kMenu);
                    return pollUntil([&] { return !menuWindow().empty(); }, 4000);
                });
            }
        }
    }

    // Activates `stop` with its key and follows what opens.
    void press(const Place &place, const Stop &stop, const std::string &role, const std::vector<std::string> &stays,
               const std::vector<Stop> &round, int depth)
    {
        const std::string where = place.where + " > " + stop.who();
        const Reading before = recent();
        const std::set<std::string> windowsBefore = windowPaths(before);
        const auto activate = [&] { key(role == "list item" ? kReturn : kSpace); };
        activate();
        Reading after = afterKey();
        const std::set<std::string> windowsAfter = windowPaths(after);
        // A new window: a menu, a sheet or an alert.
        for (const Seen *window : after.windows()) {
            if (windowsBefore.contains(window->path))
                continue;
            // Opens it again from its opener: a new window, maybe.
            const auto reopen = [this, stop, round, activate, role = window->role, name = window->name]() {
                std::string again;
                if (!focusOn(stop, round.size()))
                    return again;
                activate();
                pollUntil(
                    [&] {
                        again = windowNamed(role, name);
                        return !again.empty();
                    },
                    8000);
                return again;
            };
            // This computer's own file chooser is no screen of the app: only closed again.
            if (isFileChooser(after, *window)) {
                leave(Place{where + " > this computer's file chooser", window->path, {}, stop.path, stop.who(), {}},
                      place, true);
                return;
            }
            if (isMenuWindow(after, *window)) {
                Place inMenu{where + " > its menu", window->path, {}, stop.path, stop.who(), {}};
                noteAfterOpener(stop, round);
                menuItems(place, inMenu, depth, [reopen] { return !reopen().empty(); });
                return;
            }
            Place sheet{where + " > " + window->role + " \"" + window->name + "\"",
                        window->path,
                        {},
                        stop.path,
                        stop.who(),
                        reopen};
            explore(sheet, depth + 1);
            if (showsWindow(sheet.window))
                leave(sheet, place, true);
            return;
        }
        // The place's own window went (a sheet's Close, Cancel, Done or submit).
        if (!windowsAfter.contains(place.window)) {
            std::string under; // the sheet under it, else the frame
            for (const Seen *window : after.windows())
                if (window->role != "frame" && !isMenuWindow(after, *window))
                    under = window->path;
            activateWindow(under);
            const Reading closed = afterKey();
            // A sheet's choice that opens a screen of the window (a new automation's editor).
            if (under.empty() && signatureOf(closed, m_frame) != signatureOf(before, m_frame)) {
                Place screen{where, m_frame, {}, stop.path, stop.who(), {}};
                explore(screen, depth + 1);
                return;
            }
            // The opener, or the stop after it where the answer removed it (a row deleted).
            std::vector<std::string> allowed{place.opener, place.openerWho};
            if (const auto next = m_nextOf.find(place.opener); next != m_nextOf.end())
                allowed.insert(allowed.end(), next->second.begin(), next->second.end());
            // A row is known by its name: the list binds its widgets to other rows as rows go, and
            // it is on the bus twice, as its list's item and as the button it is.
            if (const auto following = m_followingOf.find(place.opener); following != m_followingOf.end())
                for (const auto &[path, name] : following->second) {
                    const Seen *left = closed.byPath(path);
                    const bool there = left && left->is("showing") && left->name == name;
                    const bool named = std::any_of(closed.all.begin(), closed.all.end(), [&](const Seen &each) {
                        return each.is("showing") && each.is("focusable") && each.name == name;
                    });
                    if (there)
                        allowed.push_back(path);
                    if (there || named) {
                        allowed.push_back("row \"" + name + "\"");
                        break;
                    }
                }
            // Or the control that took the opener's place where the answer replaced it (a subagent
            // cancelled: "Retry subagent" where "Cancel subagent" stood).
            for (const std::string &path : closed.inThePlaceOf(before, place.opener))
                allowed.push_back(path);
            // A sheet a send opened (this computer to set up first), or whose own Send sent (an edited
            // prompt): the send leaves the focus on the prompt, as Stop's turning into Send does.
            if (place.openerWho.ends_with("\"Send\"") || place.openerWho.ends_with("\"Stop\"") || stop.name == "Send")
                for (const Seen &each : closed.all)
                    if (each.is("showing") && each.is("focusable") && each.name == "Prompt")
                        allowed.push_back(each.path);
            checkFocus(closed, place.where, "4 closing", "", allowed, "after " + stop.who() + " closed it");
            return;
        }
        // Another screen in the same window.
        const std::string signature = signatureOf(after, place.window);
        if (signature != signatureOf(before, place.window)) {
            Place screen{where, place.window, signature, stop.path, stop.who(), {}};
            // A list's entries open screens alike: one of each shape is judged in full.
            if (role == "list item") {
                std::set<std::string> shape;
                for (const Seen &each : after.all)
                    if (each.is("showing") && each.is("focusable") &&
                        each.window == after.byPath(place.window) - after.all.data() &&
                        !m_windowStops.contains(each.path))
                        shape.insert(each.role);
                const std::string list = before.byPath(stop.path) && before.byPath(stop.path)->parent >= 0
                                             ? before.all[size_t(before.byPath(stop.path)->parent)].path
                                             : "";
                std::set<std::string> &seenShape = m_shapes[list];
                if (std::includes(seenShape.begin(), seenShape.end(), shape.begin(), shape.end()) && !seenShape.empty())
                    m_explored.insert(signature);
                seenShape.insert(shape.begin(), shape.end());
            }
            explore(screen, depth + 1);
            // Back, where the screen was pushed over this one.
            Reading now = read();
            const std::string shown = signatureOf(now, place.window);
            if (shown != place.signature && shown.find("push button:Back") != std::string::npos && m_app->running())
                leave(screen, place, false);
            // And the same screen pushed and left again, with another window in front.
            if (signature.find("push button:Back") != std::string::npos && m_app->running())
                changeBehind(place, stop, signature, round.size());
            return;
        }
        // Nothing opened: the focus stays on the control, goes to the one that took its place
        // (Revoke turned into Reconnect), or to the next.
        std::vector<std::string> heirs = stays;
        for (const std::string &path : after.inThePlaceOf(before, stop.path))
            heirs.push_back(path);
        checkFocus(after, place.where, "4 press", place.window, heirs, "after pressing " + stop.who());
        checkReading(after, place.where + " after pressing " + stop.who());
        // (4) One of a set of choices (a waiting question's option) pressed by the keyboard is
        // chosen: it reads as checked, where it stands now (the question answered by it).
        if (role == "radio button") {
            const Seen *chosen = after.byPath(stop.path);
            for (const Seen &each : after.all)
                if (!chosen && each.role == stop.role && each.name == stop.name &&
                    each.window == after.windowIndex(place.window))
                    chosen = &each;
            if (!chosen || !(chosen->is("checked") || chosen->is("selected")))
                fault(where, "4 choice",
                      stop.who() + " does not read as chosen after Space on it" +
                          (chosen ? ": " + chosen->line() : std::string(": it is gone")));
        }
        // (4) What the press laid out anew (a group that grew, a run row above) leaves the control
        // it was done on wholly in view, ring and all: inside every part that holds it.
        if (const Seen *kept = after.byPath(stop.path); kept && kept->is("focused") && !kept->box.empty())
            for (int at = kept->parent; at >= 0; at = after.all[size_t(at)].parent) {
                const Seen &up = after.all[size_t(at)];
                if (up.box.empty() || up.box.holds(kept->box))
                    continue;
                fault(where, "4 in view",
                      stop.who() + " ends at " + kept->box.text() + " after its key, not wholly in the " + up.role +
                          " at " + up.box.text() + " that holds it");
                break;
            }
        // A control whose name says what it will do next (Hide Sidebar) is pressed back.
        const Seen *now = after.byPath(stop.path);
        if (now && now->name != stop.name && now->is("focused") && now->role == stop.role) {
            activate();
            afterKey();
        }
    }

    // Each item of a menu that `reopen` opens again: chosen with the keys, and what it opens
    // followed. The menu is open on entry.
    void menuItems(const Place &place, const Place &menu, int depth, const std::function<bool()> &reopen)
    {
        const std::vector<std::string> afterOpener = m_afterOpener;
        std::vector<std::string> items;
        {
            const Reading reading = read();
            const Seen *window = reading.byPath(menu.window);
            for (const Seen &each : reading.all)
                if (window && each.window == int(window - reading.all.data()) &&
                    each.role.find("menu item") != std::string::npos && each.is("showing") && each.is("enabled") &&
                    !each.name.empty())
                    items.push_back(each.name);
        }
        // Opened and closed.
        key(kEscape);
        pollUntil([&] { return !showsWindow(menu.window); }, 4000);
        checkFocus(afterKey(), menu.where, "4 menu closed", place.window, {menu.opener, menu.openerWho},
                   "after Escape on the menu");
        for (const std::string &item : items) {
            if (!m_tried.insert("menu item|" + item).second)
                continue;
            if (!stillThere(place))
                return;
            if (!reopen())
                return;
            // Down to the item, by the focus the bus reports.
            focusSettles(200, 2000);
            bool there = m_focus && nameOf(m_focus.get()) == item;
            for (int i = 0; i < 20 && !there; ++i) {
                const std::string at = focusPath();
                key(kDown);
                focusMovesFrom(at, 2000);
                there = m_focus && nameOf(m_focus.get()) == item;
            }
            if (!there) {
                fault(menu.where, "4 menu", "Down never reaches the item \"" + item + "\"");
                key(kEscape);
                continue;
            }
            Stop chosen = stopOf(m_focus);
            Place itemPlace{menu.where + " > " + chosen.who(),
                            place.window,
                            place.signature,
                            menu.opener,
                            menu.openerWho,
                            place.reopen};
            const Reading before = read();
            key(kReturn);
            Reading after = afterKey();
            const std::string where = menu.where + " > " + chosen.who();
            bool opened = false;
            for (const Seen *window : after.windows()) {
                if (windowPaths(before).contains(window->path) || isMenuWindow(after, *window))
                    continue;
                opened = true;
                // Opened again by the menu's item, for each of its answers.
                const auto reopenSheet = [this, reopen, item, role = window->role,
                                          name = window->name]() -> std::string {
                    std::string again;
                    if (!reopen())
                        return again;
                    focusSettles(200, 2000);
                    for (int i = 0; i < 20 && !(m_focus && nameOf(m_focus.get()) == item); ++i) {
                        const std::string at = focusPath();
                        key(kDown);
                        focusMovesFrom(at, 2000);
                    }
                    if (!(m_focus && nameOf(m_focus.get()) == item))
                        return again;
                    key(kReturn);
                    pollUntil(
                        [&] {
                            again = windowNamed(role, name);
                            return !again.empty();
                        },
                        8000);
                    return again;
                };
                Place sheet{where + " > " + window->role + " \"" + window->name + "\"",
                            window->path,
                            {},
                            menu.opener,
                            menu.openerWho,
                            reopenSheet};
                explore(sheet, depth + 1);
                if (showsWindow(sheet.window))
                    leave(sheet, place, true);
                break;
            }
            if (opened)
                continue;
            const std::string signature = signatureOf(after, place.window);
            if (signature != place.signature) {
                Place screen{where, place.window, signature, menu.opener, menu.openerWho, {}};
                explore(screen, depth + 1);
                if (signatureOf(read(), place.window) != place.signature)
                    leave(screen, place, false);
                continue;
            }
            std::vector<std::string> allowed{menu.opener, menu.openerWho};
            allowed.insert(allowed.end(), afterOpener.begin(), afterOpener.end());
            // A choice that put another screen in the place's stead (a session archived, the start
            // pane shown) hands the focus to that screen: anywhere in what was not there before.
            const std::vector<const Seen *> focused = after.focused();
            const bool newScreen =
                !focused.empty() && focused.front()->is("showing") &&
                !(before.byPath(focused.front()->path) && before.byPath(focused.front()->path)->is("showing")) &&
                !m_windowStops.contains(focused.front()->path);
            checkFocus(after, where, "4 menu choice", place.window, newScreen ? std::vector<std::string>{} : allowed,
                       "after choosing \"" + item + "\"");
            checkReading(after, where);
        }
    }

    std::string m_frame;
    std::string m_startSignature; // the window's first screen, as it opened
    QElapsedTimer m_clock;

    void trace(const std::string &what)
    {
        m_doing = what;
        if (qEnvironmentVariableIsSet("VEXLOR_BUS_LISTING"))
            std::fprintf(stderr, "bus walk %5.1fs:   %s\n", double(m_clock.elapsed()) / 1000, what.c_str());
    }

    // One step of a way into the window from where it opens, taken with the keyboard: Tab to the
    // control of this role whose name begins so, and its key; or, in a menu just opened, Down to
    // the item whose name begins so, and Return.
    struct Step {
        std::string role, name;
    };

    bool takeStep(const Step &step, Stop &actedOn)
    {
        // Typed where the focus is; a line break is Return, a tab Tab.
        if (step.role == "type") {
            for (const char c : step.name)
                key(c == '\n' ? kReturn : c == '\t' ? kTab : guint(static_cast<unsigned char>(c)));
            focusSettles();
            actedOn = m_focus ? stopOf(m_focus) : Stop{};
            return true;
        }
        // The control's context menu, by the Menu key.
        const bool menuKey = step.role == "menu key";
        const auto there = [&] {
            if (!m_focus)
                return false;
            // A row a reader hears with its kind before its text ("You: …") is known by the text.
            const std::string name = nameOf(m_focus.get());
            return menuKey ? name.find(step.name) != std::string::npos
                           : roleOf(m_focus.get()) == step.role && name.starts_with(step.name);
        };
        const bool inMenu = step.role.find("menu item") != std::string::npos;
        for (int i = 0; i < 200 && !there(); ++i) {
            const std::string before = focusPath();
            if (inMenu)
                key(kDown);
            else
                key(kTab);
            if (!focusMovesFrom(before, 4000))
                return false;
        }
        if (!there())
            return false;
        const std::string at = focusPath();
        actedOn = stopOf(m_focus);
        if (menuKey) {
            key(kMenu);
            pollUntil([&] { return !menuWindow().empty(); }, 4000);
        } else {
            key(inMenu || step.role == "list item" ? kReturn : kSpace);
        }
        focusMovesFrom(at, 8000);
        focusSettles();
        return true;
    }

    // Starts the app (again) and takes `route` from where its window opens: the place the route
    // leads to, or none when a step finds no way.
    std::optional<Place> arrive(const std::string &where, const std::vector<Step> &route)
    {
        PhaseTimer timer(m_phases, "arrive");
        // An app that ended by itself is a fault of its own, not a place lost.
        stopIfTheAppEnded();
        if (!m_app || !m_app->running() || !m_arrived.empty()) {
            if (m_app)
                m_appCpu += cpuSecondsOf(m_app->pid());
            m_app.reset();
            m_app = std::make_unique<AppOnTheBus>(m_sample, m_controlPlane);
            m_application.reset();
            m_focus.reset();
        }
        m_arrived = where;
        if (!m_app->started() || !application() || !m_screen.ok())
            return std::nullopt;
        if (!pollUntil([&] { return activateWindow() || !m_app->running(); }))
            return std::nullopt;
        focusSettles(800, 15000);
        const Reading reading = read();
        for (const Seen *window : reading.windows())
            if (window->role == "frame")
                m_frame = window->path;
        if (m_frame.empty())
            return std::nullopt;
        m_startSignature = signatureOf(reading, m_frame);
        // The window's first control: its top leading stop, where a lost focus lands.
        m_firstControl.clear();
        for (const Seen &each : reading.all)
            if (each.is("showing") && each.is("focusable") && !each.box.empty() &&
                each.window == int(reading.byPath(m_frame) - reading.all.data())) {
                const Seen *first = reading.byPath(m_firstControl);
                if (!first || each.box.y < first->box.y || (each.box.y == first->box.y && each.box.x < first->box.x))
                    m_firstControl = each.path;
            }
        Place place{where, m_frame, {}, {}, {}, {}};
        if (route.empty())
            return place;
        // A screen the route leads to is walked without the window's own controls (the
        // sidebar, the toolbar), which the walk from the window's first screen tries.
        m_routed = true;
        // (Kept from an earlier start: the walk's rounds name the stops it met then.)
        for (const Seen &each : reading.all)
            if (each.is("showing") && each.is("focusable") &&
                each.window == int(reading.byPath(m_frame) - reading.all.data())) {
                m_windowStops.insert(each.path);
                if (each.role == "list item")
                    m_windowStopNames.insert(each.name);
            }
        for (const Step &step : route) {
            std::set<std::string> before;
            for (const TopWindow &window : topWindows())
                before.insert(window.path);
            Stop actedOn;
            if (!takeStep(step, actedOn)) {
                ADD_FAILURE() << "the keyboard finds no " << step.role << " \"" << step.name << "\" on the way to "
                              << where << "; it shows:\n"
                              << read().listing();
                return std::nullopt;
            }
            // What a menu's item opened was opened by the control that opened the menu.
            if (step.role.find("menu item") == std::string::npos) {
                place.opener = actedOn.path;
                place.openerWho = actedOn.who();
            }
            // A sheet it opened is where the walk goes on, with the keyboard in it; one it closed
            // (a file chosen) leaves the walk in the window again.
            bool shows = place.window == m_frame;
            for (const TopWindow &window : topWindows()) {
                if (!before.contains(window.path) && !window.menu) {
                    place.window = window.path;
                    activateWindow(window.path);
                    focusSettles();
                }
                shows = shows || window.path == place.window;
            }
            if (!shows) {
                place.window = m_frame;
                activateWindow();
                focusSettles();
            }
        }
        return place;
    }

    // Walks the window from where it opens, or from where `route` leads, with the keyboard. What an
    // action there opens is judged in full down to `depthLimit` levels, and below that as it opens
    // and closes. A walk that loses its place starts the app again and takes the route anew.
    void walkFromTheStart(const std::string &where, const std::vector<Step> &route = {}, int depthLimit = 0,
                          bool sample = true)
    {
        m_depthLimit = depthLimit;
        m_sample = sample;
        m_clock.start();
        try {
            std::optional<Place> start = arrive(where, route);
            ASSERT_TRUE(start) << "the walk never reached " << where;
            // (8) A screen the route pushed, left with another window in front; then reached again.
            if (leftBehind(*start)) {
                start = arrive(where, route);
                ASSERT_TRUE(start) << "the walk never reached " << where << " again";
            }
            start->reopen = [this, where, route]() -> std::string {
                trace("starts again for " + where);
                const std::optional<Place> again = arrive(where, route);
                return again ? again->window : std::string();
            };
            explore(*start, 0);
            stopIfTheAppEnded();
        } catch (const AppEnded &ended) {
            ADD_FAILURE() << "the walk stops: " << ended.what << " (its output above says why)";
        }
    }

    // Which passes the walk takes over its first place's controls: their own actions (1), their
    // context menus (2).
    int m_topPasses = 3;
    std::string m_arrived; // where the app was last led, which a new arrival starts again from
    bool m_sample = true;
    QString m_controlPlane; // where a live app's control plane answers, when one does

    void report()
    {
        rusage self{};
        getrusage(RUSAGE_SELF, &self);
        const double ownCpu = double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                              double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
        std::fprintf(stderr, "bus walk ends after %.1fs; CPU: app %.0fs, walk %.0fs; phases:%s\n",
                     double(m_clock.elapsed()) / 1000, m_appCpu + (m_app ? cpuSecondsOf(m_app->pid()) : 0), ownCpu,
                     m_phases.line().c_str());
        std::string all;
        for (const std::string &each : m_faults)
            all += each + "\n";
        EXPECT_TRUE(m_faults.empty()) << m_faults.size() << " faults:\n" << all;
    }

    std::optional<Reading> m_latest; // the last whole reading
    int m_latestAt = -1;             // the acting keys pressed by then
    std::unique_ptr<AppOnTheBus> m_app;
    double m_appCpu = 0; // of the apps started before this one
    Phases m_phases;
    Node m_application;
    AtspiEventListener *m_listener = nullptr;
    Node m_focus;
    int m_focusMoves = 0;
    Screen m_screen;
    std::set<std::string> m_judged;
    std::map<std::string, std::vector<std::pair<std::string, Box>>> m_regionChains;
    const bool m_listing = qEnvironmentVariableIsSet("VEXLOR_BUS_LISTING");
    std::vector<std::string> m_faults;
    std::set<std::string> m_faultsSeen;
};

} // namespace

// Each walk starts the app anew and runs on its own X server and bus (tests/app/CMakeLists.txt runs
// them side by side): the window's first screen with what its own controls open, and each screen
// and sheet the window leads to, walked from there.

namespace {
using Route = std::vector<AccessibilityBus::Step>;
const Route toConversation{{"push button", "Inbox polish, "}};
const Route toAutomations{{"push button", "Automations"}};
const Route toEditor{{"push button", "Automations"}, {"push button", "Morning docs, "}};
const Route toAddAProject{{"push button", "Add a Project"}};
Route then(Route route, const Route &more)
{
    route.insert(route.end(), more.begin(), more.end());
    return route;
}

// Two small images in a folder whose path the keyboard types without Shift, for the file chooser.
class TwoImages {
public:
    TwoImages() : m_folder(u"/tmp/vexlorbus%1"_s.arg(QCoreApplication::applicationPid()))
    {
        // A one-pixel PNG.
        static const unsigned char png[] = {
            0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
            0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff,
            0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
        QDir().mkpath(m_folder);
        for (const QString &name : {u"one.png"_s, u"two.png"_s}) {
            QFile file(m_folder + u'/' + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(reinterpret_cast<const char *>(png), sizeof png);
        }
    }
    ~TwoImages() { QDir(m_folder).removeRecursively(); }
    std::string path(const char *name) const { return m_folder.toStdString() + "/" + name; }

private:
    QString m_folder;
};
} // namespace

TEST_F(AccessibilityBus, TheWindowAsItOpens)
{
    m_topPasses = 1;
    walkFromTheStart("the window on the sample data");
    report();
}

TEST_F(AccessibilityBus, TheWindowsContextMenus)
{
    m_topPasses = 2;
    walkFromTheStart("the window's context menus");
    report();
}

TEST_F(AccessibilityBus, TheConversation)
{
    walkFromTheStart("the conversation", toConversation);
    report();
}

TEST_F(AccessibilityBus, TheContextScreen)
{
    walkFromTheStart("the context screen", then(toConversation, {{"push button", "Context usage"}}));
    report();
}

TEST_F(AccessibilityBus, SessionInfo)
{
    walkFromTheStart("session info",
                     then(toConversation, {{"push button", "Conversation actions"}, {"menu item", "Session info"}}));
    report();
}

TEST_F(AccessibilityBus, TheSubagent)
{
    walkFromTheStart("the subagent", then(toConversation, {{"push button", "Subagent Scan list tests"}}), 1);
    report();
}

TEST_F(AccessibilityBus, TheAutomations)
{
    walkFromTheStart("the automations", toAutomations);
    report();
}

TEST_F(AccessibilityBus, TheAutomationEditor)
{
    walkFromTheStart("the automation editor", toEditor);
    report();
}

TEST_F(AccessibilityBus, TheTimeZoneSheet)
{
    walkFromTheStart("the time-zone sheet", then(toEditor, {{"push button", "Time zone"}}));
    report();
}

TEST_F(AccessibilityBus, Settings)
{
    walkFromTheStart("settings", {{"push button", "Settings"}});
    report();
}

TEST_F(AccessibilityBus, AddingAProject)
{
    walkFromTheStart("adding a project", toAddAProject, 1);
    report();
}

TEST_F(AccessibilityBus, ProjectSettings)
{
    walkFromTheStart("project settings", {{"menu key", "vexlor-os"}, {"menu item", "Project settings"}});
    report();
}

// The start pane's prompt sent to run on this computer, which has no folder for the project yet.
TEST_F(AccessibilityBus, LocalSetup)
{
    walkFromTheStart(
        "setting up this computer",
        {{"type", "hi"}, {"push button", "Runtime"}, {"menu item", "This Computer"}, {"push button", "Send"}});
    report();
}

TEST_F(AccessibilityBus, TheEditSheet)
{
    // What waits answered first (the question's first option, the requested secrets): while
    // something waits no prompt is edited.
    walkFromTheStart("the edit sheet", then(toConversation, {{"radio button", ""},
                                                             {"password text", ""},
                                                             {"type", "x\tx"},
                                                             {"push button", "Submit secrets"},
                                                             {"menu key", "Tighten the agents list density"},
                                                             {"menu item", "Edit"}}));
    report();
}

TEST_F(AccessibilityBus, TwoAttachments)
{
    const TwoImages images;
    walkFromTheStart("two attachments", then(toConversation, {{"push button", "Attach image"},
                                                              {"type", images.path("one.png") + "\n"},
                                                              {"push button", "Attach image"},
                                                              {"type", images.path("two.png") + "\n"}}));
    report();
}

TEST_F(AccessibilityBus, KeyOnboarding)
{
    walkFromTheStart("key onboarding", {}, 1, false);
    report();
}

// A stored answer that links to a guide, and the prompt before it, as a reader and the keyboard
// reach them, live against a control plane on this machine: the answer's row is named by the words
// the answer shows, not its markdown; the prompt's Edit says what it does, as its menu does; the
// link is a link of its own inside the answer, named by its text, that Tab reaches and Return opens
// (handed to the desktop: here the stand-in that writes it down), the focus staying on it.
TEST_F(AccessibilityBus, AnAnswersLinkAndAPromptsEdit)
{
    using namespace vexlor;
    using namespace vexlor::test;
    LoopbackControlPlane controlPlane;
    controlPlane.putWorkspace(ControlPlaneData::workspace(u"ws_docs"_s, u"Docs"_s));
    controlPlane.putSession(ControlPlaneData::session(u"ses_docs"_s, u"ws_docs"_s, u"Point me to the docs"_s));
    controlPlane.setTranscript(
        u"ses_docs"_s,
        {ControlPlaneData::item(u"p_1"_s, TranscriptItemType::userPrompt, u"Tighten the agents list density."_s,
                                u"2026-07-12T10:01:00Z"_s),
         ControlPlaneData::item(u"a_1"_s, TranscriptItemType::assistantNarrative,
                                u"The spacing follows [the density guide](https://docs.example.invalid/density)."_s,
                                u"2026-07-12T10:01:10Z"_s)});
    m_sample = false;
    m_controlPlane = controlPlane.baseURL().toString();
    m_clock.start();
    try {
        ASSERT_TRUE(arrive("the answer's link and the prompt", {})) << "the window never opened";
        const auto tabTo = [&](const std::function<bool()> &there) {
            for (int presses = 0; presses < 200; ++presses) {
                if (m_focus && there())
                    return true;
                const std::string before = focusPath();
                key(kTab);
                if (!focusMovesFrom(before, 4000))
                    return false;
            }
            return false;
        };
        const auto find = [](const Reading &reading, const std::string &role, const std::string &start) {
            const Seen *found = nullptr;
            for (const Seen &each : reading.all)
                if (!found && each.is("showing") && each.role == role && each.name.starts_with(start))
                    found = &each;
            return found;
        };
        // The session, opened from its row in the sidebar as a reader presses it.
        Reading reading = read();
        const Seen *session = find(reading, "list item", "Point me to the docs, ");
        ASSERT_NE(session, nullptr) << reading.listing();
        ASSERT_TRUE(pressByAction(session->node.get())) << session->line();
        ASSERT_TRUE(pollUntil([&] { return find(read(), "list item", "Agent: ") != nullptr; }, 20000))
            << "the conversation never opened:\n"
            << read().listing();
        ASSERT_TRUE(tabTo([&] { return nameOf(m_focus.get()).starts_with("You: Tighten the agents list density"); }))
            << "Tab never reaches the prompt's row:\n"
            << read().listing();
        reading = read();
        const Seen *prompt = find(reading, "list item", "You: Tighten the agents list density");
        ASSERT_NE(prompt, nullptr) << reading.listing();
        const std::map<std::string, std::string> described = actionDescriptionsOf(prompt->node.get());
        ASSERT_TRUE(described.contains("Edit")) << prompt->line();
        EXPECT_EQ(described.at("Edit"), "Edit and resend this message");

        ASSERT_TRUE(tabTo([&] { return roleOf(m_focus.get()) == "link"; }))
            << "Tab never reaches a link after the prompt's row";
        const std::string link = focusPath();
        reading = read();
        const Seen *answer = find(reading, "list item", "Agent: ");
        ASSERT_NE(answer, nullptr) << reading.listing();
        EXPECT_EQ(answer->name, "Agent: The spacing follows the density guide.");
        const Seen *shown = reading.byPath(link);
        ASSERT_NE(shown, nullptr) << reading.listing();
        EXPECT_TRUE(reading.within(*shown, *answer)) << shown->line() << " outside " << answer->line();
        EXPECT_EQ(shown->name, "the density guide");
        EXPECT_TRUE(shown->is("focused") && shown->is("focusable")) << shown->line();
        EXPECT_TRUE(answer->box.holds(shown->box)) << shown->line() << " not on " << answer->line();
        std::vector<std::string> focused;
        for (const Seen *each : reading.focused())
            focused.push_back(each->line());
        EXPECT_EQ(focused.size(), 1u) << "one element holds the focus";

        key(kReturn);
        EXPECT_TRUE(pollUntil([&] { return !m_app->openedLinks().empty(); }, 20000)) << "Return opens nothing";
        EXPECT_EQ(m_app->openedLinks(), std::vector<std::string>{"https://docs.example.invalid/density"});
        focusSettles();
        EXPECT_EQ(focusPath(), link) << "the focus left the link it opened";
    } catch (const AppEnded &ended) {
        ADD_FAILURE() << "the test stops: " << ended.what;
    }
    // The app goes before the control plane it talks to.
    m_app.reset();
}

// A reader (voice control, a script) sets the key's whole text twice while the field is masked: the
// field holds the second text, not both, and tells nothing of it until the user shows it.
TEST_F(AccessibilityBus, AMaskedKeySetTwice)
{
    m_clock.start();
    m_sample = false;
    try {
        ASSERT_TRUE(arrive("key onboarding's field", {})) << "the window never opened";
        const Reading reading = read();
        const Seen *field = nullptr;
        const Seen *show = nullptr;
        for (const Seen &each : reading.all) {
            if (each.is("showing") && each.role == "password text" && each.name == "Vexlor AI API key")
                field = &each;
            if (each.is("showing") && each.role == "push button" && each.name == "Show")
                show = &each;
        }
        ASSERT_TRUE(field && show) << reading.listing();
        const Node keyField = share(field->node.get());
        ASSERT_TRUE(setTextContents(keyField.get(), "first"));
        ASSERT_TRUE(setTextContents(keyField.get(), "second"));
        EXPECT_EQ(textOf(keyField.get()), std::optional<std::string>("")) << "a masked key tells nothing";
        ASSERT_TRUE(pressByAction(show->node.get()));
        ASSERT_TRUE(pollUntil([&] { return roleOf(keyField.get()) != "password text"; }, 10000))
            << "Show never shows it";
        EXPECT_EQ(textOf(keyField.get()), std::optional<std::string>("second"));
    } catch (const AppEnded &ended) {
        ADD_FAILURE() << "the test stops: " << ended.what;
    }
}
