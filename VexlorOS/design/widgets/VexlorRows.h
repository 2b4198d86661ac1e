#pragma once

#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/design/widgets/VexlorLabel.h"
#include "VexlorOS/model/VexlorStatusKind.h"

#include <QHBoxLayout>

#include <functional>
#include <optional>

namespace vexlor {

class VexlorStatusDot;

// The one tappable row: title (body, primary) over an optional subtitle (subheadline,
// secondary), an optional leading and trailing widget, an optional chevron, an optional hairline
// along the bottom edge (an overlay: no height). 12 points above and below the content, at least
// 44 tall, the whole rectangle one button with the row press look. At accessibility text sizes the
// title has no line limit and the subtitle at most 3 lines. One accessible element: label is the
// summary or the title; value is empty with a summary, else the subtitle (or empty).
class VexlorCompactRow : public VexlorButtonBase {
    Q_OBJECT

public:
    struct Options {
        std::optional<QString> subtitle;
        bool showsChevron = false;
        bool showsDivider = false;
        std::optional<int> titleLineLimit;
        std::optional<int> subtitleLineLimit;
        std::optional<QString> accessibilitySummary;
        QWidget *leading = nullptr;  // owned by the row
        QWidget *trailing = nullptr; // owned by the row
    };

    // The full form.
    VexlorCompactRow(const QString &title, Options options, std::function<void()> action, QWidget *parent = nullptr);
    // The short form: no line limits, no summary, no leading or trailing widget.
    VexlorCompactRow(const QString &title, const std::optional<QString> &subtitle, bool showsChevron, bool showsDivider,
                     std::function<void()> action, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    const std::optional<QString> &subtitle() const { return m_options.subtitle; }
    void setTitle(const QString &title);
    void setSubtitle(const std::optional<QString> &subtitle);
    void setShowsDivider(bool shows);
    bool showsChevron() const { return m_options.showsChevron; }
    bool showsDivider() const { return m_options.showsDivider; }
    QWidget *leading() const { return m_options.leading; }
    QWidget *trailing() const { return m_options.trailing; }

    // The line limits in force now (they depend on the text size).
    std::optional<int> effectiveTitleLineLimit() const;
    std::optional<int> effectiveSubtitleLineLimit() const;
    // Lines the title and subtitle take at the current width.
    int titleLineCount() const;
    int subtitleLineCount() const;
    // Where the texts are drawn at the current size.
    QRectF titleRect() const;
    QRectF chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void themeChanged(VexlorTheme::Aspects aspects) override;
    // Sets the accessible name and value; list rows replace the value.
    virtual void updateAccessibility();
    void relayout();

private:
    struct Geometry {
        QRectF title, subtitle, chevron;
        QRect leading, trailing;
        int height = 0;
    };
    Geometry geometryFor(int width) const;
    void adopt(QWidget *child);

    QString m_title;
    Options m_options;
};

// A status row: a compact row with a status dot in front of the title (no leading view at all
// without a status: the title starts at the row's edge),
// always a chevron, no line limits. Its accessible value is the subtitle and the status label
// joined by ", " (each only when present).
class VexlorListRow : public VexlorCompactRow {
    Q_OBJECT

public:
    VexlorListRow(const QString &title, const std::optional<QString> &subtitle, std::optional<VexlorStatusKind> status,
                  bool showsDivider, std::function<void()> action, QWidget *parent = nullptr);

    std::optional<VexlorStatusKind> status() const { return m_status; }
    void setStatus(std::optional<VexlorStatusKind> status);
    VexlorStatusDot *dot() const;

protected:
    void updateAccessibility() override;

private:
    std::optional<VexlorStatusKind> m_status;
};

// A titled block with no chrome of its own: the title (section title font; an empty string still
// counts as a title) 8 points above the content, both full width. No title: only the content.
class VexlorFlatSection : public QWidget {
    Q_OBJECT

public:
    VexlorFlatSection(const std::optional<QString> &title, QWidget *content, QWidget *parent = nullptr);

    VexlorLabel *titleLabel() const { return m_titleLabel; }
    QWidget *content() const { return m_content; }

private:
    VexlorLabel *m_titleLabel = nullptr;
    QWidget *m_content;
};

// The untitled flat section.
class VexlorGroupedContainer : public VexlorFlatSection {
    Q_OBJECT
public:
    explicit VexlorGroupedContainer(QWidget *content, QWidget *parent = nullptr);
};

// The 0.5-point separator, stronger under increased contrast; hidden from accessibility.
class VexlorHairlineDivider : public QWidget {
    Q_OBJECT
public:
    explicit VexlorHairlineDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A row of labels that reads as one line: the box spreads its items across as usual, then every
// VexlorLabel in it is placed so that the first baselines of all of them coincide, and the group they
// make is centred vertically in the contents (a label and a value of different text sizes). Items
// that are not labels stay where the box put them.
class VexlorBaselineRowLayout : public QHBoxLayout {
public:
    using QHBoxLayout::QHBoxLayout;

    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;

private:
    // The most that standing on one baseline adds to the tallest label: the spread of the labels'
    // distances from their tops to their first baselines.
    int baselineSpread() const;
};

} // namespace vexlor
