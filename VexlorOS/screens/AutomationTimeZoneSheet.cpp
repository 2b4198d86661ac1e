/*
 * Builds a searchable time-zone picker as one virtual list fed from two filtered lists of
 * identifiers. Typed text goes first to the caller's query callback and then to setQuery(), which
 * filters both lists again, turns them into keyed row specs and gives them to the virtual list.
 * The list makes a header or zone widget by the spec's kind and binds it to the spec it shows, so
 * what a row displays comes from its latest binding. Pressing a zone reports its identifier and
 * then accepts the sheet.
 */
#include "VexlorOS/screens/AutomationTimeZoneSheet.h"

#include "VexlorOS/design/VexlorMetrics.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/design/widgets/VexlorPainting.h"
#include "VexlorOS/design/widgets/VexlorSearchField.h"
#include "VexlorOS/design/widgets/VexlorText.h"
#include "VexlorOS/design/widgets/VexlorToolkit.h"
#include "VexlorOS/design/widgets/VexlorVirtualList.h"
#include "VexlorOS/inbox/AutomationTimeZones.h"
#include "VexlorOS/screens/AutomationEditorLogic.h"
#include "VexlorOS/screens/AutomationRows.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vexlor {

namespace {

constexpr int sideInset = VexlorSpacing::lg;

// One zone: its picker label over its name, and a checkmark on the draft's zone.
class ZoneRow : public VexlorButtonBase {
public:
    // The row's height depends on its width, so the size policy says so too, in step with
    // hasHeightForWidth() below.
    explicit ZoneRow(QWidget *parent) : VexlorButtonBase(VexlorPressStyle::rowPress, parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // One zone of them all is chosen.
        setVexlorOneOfChoices(this);
    }

    // Runs each time the row is given a zone, so it sets every text and the checkmark anew;
    // anything skipped here would stay from the zone shown before. Screen readers get the label as
    // the name and the raw identifier as the value.
    void bind(const QString &identifier, bool checked)
    {
        m_label = AutomationTimeZones::pickerLabel(identifier);
        m_name = AutomationTimeZones::displayName(identifier);
        m_checked = checked;
        setAccessibleName(m_label);
        setVexlorAccessibleValue(this, identifier);
        // The checkmark, as readers tell a choice.
        setVexlorAccessibleChosen(this, checked);
        // Other texts may need another height, so the layout is told as well as the painter.
        updateGeometry();
        update();
    }
    bool isChecked() const { return m_checked; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures with the same textWidth() that paintEvent() draws with; if the two differed,
        // the texts would be given a height that does not match their lines.
        return AutomationRows::twoLineHeight(m_label, m_name, textWidth(width));
    }
    // 200 is only a nominal width for layouts that ask for a hint; the height that fits the real
    // width comes from heightForWidth().
    QSize sizeHint() const override { return {200, heightForWidth(200)}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const VexlorTheme &theme = VexlorTheme::instance();
        // The press effect is painted before the texts, and the opacity it returns applies to
        // everything drawn after it.
        painter.setOpacity(paintPress(painter, rect()));
        const QFont labelFont = theme.font(VexlorTypography::body);
        const QFont nameFont = theme.font(VexlorTypography::caption);
        const qreal width = textWidth(this->width());
        const qreal labelHeight = VexlorText::height(m_label, labelFont, width, std::nullopt);
        const qreal nameHeight = VexlorText::height(m_name, nameFont, width, std::nullopt);
        // Centres both texts and the gap between them as one block: in a row 60 high, texts and
        // gap of 40 together start at 10.
        const qreal top = (height() - labelHeight - VexlorSpacing::xxs - nameHeight) / 2;
        painter.setPen(theme.color(VexlorColorTokens::textPrimary));
        VexlorText::draw(painter, QRectF(ring, top, width, labelHeight), m_label, labelFont, std::nullopt);
        painter.setPen(theme.color(VexlorColorTokens::textTertiary));
        VexlorText::draw(painter, QRectF(ring, top + labelHeight + VexlorSpacing::xxs, width, nameHeight), m_name,
                         nameFont, std::nullopt);
        if (m_checked) {
            // The checkmark is a square as large as the label's font, held against the right edge
            // inside the ring and centred on the whole row, not on the label's line.
            const int side = labelFont.pixelSize();
            VexlorPainting::symbol(painter, QRectF(this->width() - ring - side, (height() - side) / 2.0, side, side),
                                   u"checkmark"_s, side, VexlorColorTokens::textPrimary);
        }
    }

private:
    // The texts and the checkmark stay clear of the focus ring along the sides.
    static constexpr int ring = VexlorLayout::focusRingSpace;

    // The checkmark's place (and at least 8 of space before it) is always kept.
    static qreal textWidth(int width)
    {
        // With a ring of 4, a mark of 16 and a gap of 8, a width of 300 leaves 300 - 8 - 16 - 8 =
        // 268 for the texts. As unchecked rows keep that space too, moving the checkmark never
        // changes where a text wraps. The lower bound of 1 keeps the width positive in a very
        // narrow row.
        const int mark = VexlorTheme::instance().font(VexlorTypography::body).pixelSize();
        return std::max(1, width - 2 * ring - mark - VexlorSpacing::sm);
    }

    QString m_label;
    QString m_name;
    bool m_checked = false;
};

// "Common" and "All time zones".
class HeaderRow : public QWidget {
public:
    explicit HeaderRow(QWidget *parent)
        : QWidget(parent),
          m_label(new VexlorLabel(QString(), VexlorTypography::subheadline, VexlorColorTokens::textSecondary))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, VexlorSpacing::md, 0, VexlorSpacing::xs);
        layout->addWidget(m_label);
    }
    void setTitle(const QString &title) { m_label->setText(title); }

private:
    VexlorLabel *m_label;
};

} // namespace

// The list's callbacks capture this and read m_selected while binding and m_onChoose on a press.
AutomationTimeZoneSheet::AutomationTimeZoneSheet(const QString &selected, const QString &query, OnQuery onQuery,
                                                 OnChoose onChoose, QWidget *parent)
    : VexlorSheet(u"Time zone"_s, new QWidget, parent), m_selected(selected), m_onQuery(std::move(onQuery)),
      m_onChoose(std::move(onChoose)),
      m_search(new VexlorSearchField(query, u"Search time zones"_s, true, std::nullopt, nullptr)),
      m_list(new VexlorVirtualList(VexlorVirtualList::RowFactory{[](int kind, QWidget *parent) -> QWidget * {
                                                                     if (kind == headerRow)
                                                                         return new HeaderRow(parent);
                                                                     return new ZoneRow(parent);
                                                                 },
                                                                 [this](QWidget *row, const RowSpec &spec) {
                                                                     if (spec.kind == headerRow) {
                                                                         // The cast holds because the factory above picks the
                                                                         // widget type by the same kind; the two must change
                                                                         // together.
                                                                         static_cast<HeaderRow *>(row)->setTitle(
                                                                             spec.payload.toString());
                                                                         return;
                                                                     }
                                                                     const QString identifier = spec.payload.toString();
                                                                     auto *zone = static_cast<ZoneRow *>(row);
                                                                     // The identifiers are compared exactly, so a
                                                                     // selected zone spelled in another way gets no
                                                                     // checkmark.
                                                                     zone->bind(identifier, identifier == m_selected);
                                                                     // Set again at every binding with its own copy of
                                                                     // the identifier, so a reused row reports the zone
                                                                     // it shows now.
                                                                     zone->setAction([this, identifier] {
                                                                         if (m_onChoose)
                                                                             m_onChoose(identifier);
                                                                         // Accepting comes after the report, so whoever
                                                                         // reacts to the sheet closing already has the zone.
                                                                         // The zone already chosen is reported as well when
                                                                         // pressed.
                                                                         accept();
                                                                     });
                                                                 },
                                                                 48}))
{
    setCancelTitle(u"Cancel"_s);
    auto *layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, VexlorSpacing::md, 0, 0);
    layout->setSpacing(VexlorSpacing::sm);
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(sideInset, 0, sideInset, 0);
    searchRow->addWidget(m_search);
    layout->addLayout(searchRow);
    layout->addWidget(m_list, 1);
    m_list->setContentMargins(0, VexlorSpacing::lg, sideInset);
    m_list->setAccessibleName(u"Time zones"_s);
    // One Tab stop, on the chosen zone when it shows; Up and Down move from zone to zone.
    m_list->setOneTabStop([this]() -> QString { return u"zone:"_s + m_selected; });
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_search, &VexlorSearchField::textChanged, this, [this](const QString &text) {
        if (m_onQuery)
            m_onQuery(text);
        setQuery(text);
    });
    // The first fill skips m_onQuery, as the starting query came from the caller.
    setQuery(query);
    // Typing searches at once.
    m_search->setFocus();
}

// Replaces all rows at once, and keeps m_common and m_other equal to what the list shows under
// each header.
void AutomationTimeZoneSheet::setQuery(const QString &query)
{
    m_common = filterTimeZones(AutomationTimeZones::commonIdentifiers(), query);
    m_other = otherTimeZones(query);
    std::vector<RowSpec> rows;
    // The 2 is room for both headers; a section left out only leaves capacity unused.
    rows.reserve(size_t(m_common.size() + m_other.size()) + 2);
    // A section the search leaves empty goes with its header: a header over nothing would read
    // as a list still to come.
    const auto addSection = [&rows](const QString &key, const QString &title, const QStringList &zones) {
        if (zones.isEmpty())
            return;
        // The key prefixes keep headers and zones apart, and "zone:" with the identifier is also
        // the key that the single Tab stop looks up.
        rows.push_back({key, headerRow, title});
        for (const QString &zone : zones)
            rows.push_back({u"zone:"_s + zone, zoneRow, zone});
    };
    addSection(u"header:common"_s, u"Common"_s, m_common);
    addSection(u"header:all"_s, u"All time zones"_s, m_other);
    // The key is copied before the rows are moved into the list, since the vector's content can't
    // be relied on afterwards.
    const QString top = rows.empty() ? QString() : rows.front().key;
    m_list->setRows(std::move(rows));
    // Each search starts at its first header: when no common zone matches, that is "header:all".
    // With no match at all there is no key to scroll to.
    if (!top.isEmpty())
        m_list->scrollToKey(top, VexlorVirtualList::Align::Top, false);
}

} // namespace vexlor

#include "moc_AutomationTimeZoneSheet.cpp"
