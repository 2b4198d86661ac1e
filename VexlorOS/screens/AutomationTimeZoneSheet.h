#pragma once

#include "VexlorOS/design/widgets/VexlorSheet.h"

#include <QStringList>

#include <functional>

namespace vexlor {

class VexlorSearchField;
class VexlorVirtualList;

// The searchable time-zone picker of the automation editor: "Common" (the current zone first), then
// "All time zones", one virtual list for both. Choosing a row reports the zone and closes the
// sheet; Cancel, Close and Escape close it and change nothing.
class AutomationTimeZoneSheet : public VexlorSheet {
    Q_OBJECT

public:
    enum RowKind { headerRow, zoneRow };

    using OnQuery = std::function<void(const QString &query)>;
    using OnChoose = std::function<void(const QString &identifier)>;

    // `selected` is the draft's zone (it carries the checkmark); `query` the search to start with.
    AutomationTimeZoneSheet(const QString &selected, const QString &query, OnQuery onQuery, OnChoose onChoose,
                            QWidget *parent = nullptr);

    VexlorSearchField *searchField() const { return m_search; }
    VexlorVirtualList *list() const { return m_list; }
    // The identifiers listed now under each header.
    const QStringList &commonZones() const { return m_common; }
    const QStringList &otherZones() const { return m_other; }

private:
    void setQuery(const QString &query);

    QString m_selected;
    OnQuery m_onQuery;
    OnChoose m_onChoose;
    VexlorSearchField *m_search;
    VexlorVirtualList *m_list;
    QStringList m_common;
    QStringList m_other;
};

} // namespace vexlor
