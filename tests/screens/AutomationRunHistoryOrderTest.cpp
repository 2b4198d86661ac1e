#include "VexlorOS/inbox/AutomationItems.h"
#include "VexlorOS/screens/AutomationRunHistoryView.h"
#include "tests/support/UiHarness.h"

#include <QAccessible>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vexlor::test {
namespace {

// A run that started a session (a row that opens it) or one that did not (an inert row).
AutomationRunItem historyRun(const QString &id, bool withSession)
{
    AutomationRunItem run;
    run.id = id;
    run.automationId = u"auto_morning"_s;
    run.status = withSession ? AutomationRunStatus::succeeded : AutomationRunStatus::failed;
    if (withSession)
        run.sessionId = u"sess_"_s + id;
    run.createdAt = u"2026-07-11T13:00:00.000Z"_s;
    return run;
}

// The history's rows as assistive technologies read them (its accessible children that are not
// hidden), and as they stand on screen, top to bottom: each by its object name.
QStringList readOrder(QWidget *history)
{
    QStringList names;
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(history);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (child && !child->state().invisible && child->object())
            names.append(child->object()->objectName());
    }
    return names;
}

QStringList shownOrder(QWidget *history)
{
    QList<QWidget *> shown;
    for (QWidget *child : history->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            shown.append(child);
    }
    std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    QStringList names;
    for (QWidget *widget : shown)
        names.append(widget->objectName());
    return names;
}

// The rows Tab visits from `before` on, each by its object name, until it leaves the history.
QStringList tabOrder(QWidget *before, QWidget *history)
{
    QStringList names;
    for (QWidget *widget = before->nextInFocusChain(); widget != before && names.size() < 100;
         widget = widget->nextInFocusChain()) {
        if (widget->parentWidget() == history && (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible())
            names.append(widget->objectName());
    }
    return names;
}

// The rows that take the focus (those that open a session), top to bottom.
QStringList shownStops(QWidget *history)
{
    QStringList names;
    for (const QString &name : shownOrder(history)) {
        if (history->findChild<QWidget *>(name)->focusPolicy() & Qt::TabFocus)
            names.append(name);
    }
    return names;
}

} // namespace

// The history reuses its rows by place and makes a new one where the kind of run there changes: a
// row made for a place above others is still read, and reached with Tab, where it is shown.
TEST(AutomationRunHistoryOrder, ReadersMeetTheRunsInTheOrderShown)
{
    UiHarness::pin();
    const struct {
        const char *name;
        std::vector<AutomationRunItem> before;
        std::vector<AutomationRunItem> after;
    } cases[] = {
        {"a run started now, without a session yet, comes first",
         {historyRun(u"ok1"_s, true), historyRun(u"ok2"_s, true), historyRun(u"ok3"_s, true),
          historyRun(u"ok4"_s, true), historyRun(u"ok5"_s, true)},
         {historyRun(u"new"_s, false), historyRun(u"ok1"_s, true), historyRun(u"ok2"_s, true),
          historyRun(u"ok3"_s, true), historyRun(u"ok4"_s, true), historyRun(u"ok5"_s, true)}},
        {"a run with a session comes first over runs of both kinds",
         {historyRun(u"ok"_s, true), historyRun(u"fail"_s, false), historyRun(u"skip"_s, false)},
         {historyRun(u"new"_s, true), historyRun(u"ok"_s, true), historyRun(u"fail"_s, false),
          historyRun(u"skip"_s, false)}},
        {"the first run goes",
         {historyRun(u"fail"_s, false), historyRun(u"ok1"_s, true), historyRun(u"ok2"_s, true)},
         {historyRun(u"ok1"_s, true), historyRun(u"ok2"_s, true)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        layout->addWidget(before);
        auto *history = new AutomationRunHistoryView(c.before, {}, &window);
        layout->addWidget(history);
        layout->addWidget(new QLineEdit(&window)); // made before the rows made by the change
        window.resize(480, 700);
        window.show();
        history->setRuns(c.after);
        UiHarness::flush();
        UiHarness::shoot(&window, u"automation-run-history-"_s + QString::number(&c - cases));
        ASSERT_EQ(shownOrder(history).size(), qsizetype(c.after.size()));
        EXPECT_EQ(readOrder(history).join(u' ').toStdString(), shownOrder(history).join(u' ').toStdString());
        EXPECT_EQ(tabOrder(before, history).join(u' ').toStdString(), shownStops(history).join(u' ').toStdString());
    }
}

} // namespace vexlor::test
