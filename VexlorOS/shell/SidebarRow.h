#pragma once

// moc needs nothing from the model headers and cannot read their macros.
#ifndef Q_MOC_RUN
#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/widgets/VexlorButtonBase.h"
#include "VexlorOS/model/VexlorStatusKind.h"
#endif

#include <optional>

namespace vexlor {

class VexlorLabel;
class VexlorStatusDot;

// A symbol drawn from the theme's symbols, tinted with a token colour, centred in a square box
// (4 points larger than the symbol unless given), optionally turned about its centre.
class SidebarSymbolView : public QWidget {
    Q_OBJECT

public:
    SidebarSymbolView(const QString &name, int pixelSize, VexlorColor color, QWidget *parent = nullptr,
                      std::optional<int> box = std::nullopt);
    void setName(const QString &name);
    void setRotation(int degrees);
    const QString &name() const { return m_name; }
    int rotation() const { return m_rotation; }
    int pixelSize() const { return m_pixelSize; }
    QSize sizeHint() const override { return {m_box, m_box}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    int m_pixelSize;
    int m_box;
    int m_rotation = 0;
    VexlorColor m_color;
};

// A short text whose digits all take the width of the widest one, so a column of ages ("9m",
// "10m") does not jitter as they change: the font has no switch for tabular figures here, so each
// digit is drawn centred in a cell of that width.
class SidebarTabularText : public QWidget {
    Q_OBJECT

public:
    SidebarTabularText(int pixelSize, VexlorColor color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    // The width the text takes with its digits in equal cells.
    qreal textWidth() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;
    qreal digitCell() const;

    QString m_text;
    int m_pixelSize;
    VexlorColor m_color;
};

// One line of the sidebar: an optional disclosure chevron, an optional leading symbol or status
// dot, a one-line title, an optional trailing text; highlighted while selected. The whole row takes
// clicks.
class SidebarRow : public VexlorButtonBase {
    Q_OBJECT

public:
    static constexpr int disclosureBox = 12;
    static constexpr int disclosurePixels = 9;

    struct Look {
        // A project header's chevron: points right while closed, turned a quarter to point down
        // while open.
        bool disclosure = false;
        std::optional<QString> symbol{};
        std::optional<VexlorStatusKind> dot{};
        double titlePixels = 13;
        VexlorColor titleColor = VexlorColorTokens::textPrimary;
        std::optional<QString> trailing{};
        int leadingIndent = 0;
    };

    SidebarRow(const QString &title, Look look, std::function<void()> action, QWidget *parent = nullptr);

    QString title() const;
    // A row shows another item of its kind (the list recycles rows): the parts it was built with
    // take new values.
    void setTitle(const QString &title);
    void setTrailingText(const QString &text);
    void setStatus(VexlorStatusKind status);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    SidebarSymbolView *symbolView() const { return m_symbol; }
    SidebarSymbolView *disclosure() const { return m_disclosure; }
    // Turns the chevron down (open) or right (closed); no effect on a row without one.
    void setOpen(bool open);
    SidebarTabularText *trailingText() const { return m_trailing; }
    VexlorLabel *titleLabel() const { return m_title; }
    VexlorStatusDot *dot() const { return m_dot; }
    // Extra widgets at the trailing edge (a project's "plus" button).
    void addTrailingWidget(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;
    void paintFocusRing(QPainter &painter) const override;

private:
    static constexpr qreal highlightRadius = 6;
    QRectF highlightRect() const;

    SidebarSymbolView *m_disclosure = nullptr;
    SidebarSymbolView *m_symbol = nullptr;
    VexlorStatusDot *m_dot = nullptr;
    VexlorLabel *m_title;
    SidebarTabularText *m_trailing = nullptr;
    bool m_selected = false;
};

} // namespace vexlor
