/*
 * Checks that a page is handed to the opener only for an http or https URL with a host, and that a
 * successful open leaves one pending refresh, which taking it clears.
 */
#include "VexlorOS/projects/ManageAccessFlow.h"

#include <gtest/gtest.h>

using namespace vexlor;
using namespace Qt::StringLiterals;

TEST(ManageAccessFlow, OnlyAWebPageOpensAndOnlyAnOpenedPageAsksForOneRefresh)
{
    const std::optional<QUrl> refused[] = {
        std::nullopt,
        QUrl(),
        QUrl(u"/settings/installations/1"_s),
        QUrl(u"file:///etc/passwd"_s),
        QUrl(u"javascript:alert(1)"_s),
        QUrl(u"vexloros://settings"_s),
        QUrl(u"https:///no-host"_s),
    };
    // A new flow for each URL, so one entry can't leave a refresh behind for the next.
    for (const std::optional<QUrl> &url : refused) {
        ManageAccessFlow flow;
        int opened = 0;
        EXPECT_FALSE(flow.open(url, [&](const QUrl &) { ++opened; })) << url.value_or(QUrl()).toString().toStdString();
        EXPECT_EQ(opened, 0);
        EXPECT_FALSE(flow.takePendingRefresh());
    }

    ManageAccessFlow flow;
    std::vector<QUrl> opened;
    const QUrl page(u"https://github.com/settings/installations/1"_s);
    EXPECT_TRUE(flow.open(page, [&](const QUrl &url) { opened.push_back(url); }));
    EXPECT_EQ(opened, std::vector{page});
    EXPECT_TRUE(flow.takePendingRefresh());
    EXPECT_FALSE(flow.takePendingRefresh()) << "one refresh per visit";
    // Without an opener the page counts as handed over all the same.
    EXPECT_TRUE(flow.open(QUrl(u"HTTP://example.com/x"_s), {}));
    EXPECT_TRUE(flow.takePendingRefresh());
}
