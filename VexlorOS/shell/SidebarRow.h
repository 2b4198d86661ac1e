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

// A symbol drawn from the theme's symbols, tinted with a token colour.
class SidebarSymbolView : public QWidget {
    Q_OBJECT

public:
    SidebarSymbolView(const QString &name, int pixelSize, VexlorColor color, QWidget *parent = nullptr);
    void setName(const QString &name);
    void setRotation(int degrees);
    const QString &name() const { return m_name; }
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

// One line of the sidebar: an optional leading symbol or status dot, a one-line title, an optional
// trailing text; highlighted while selected. The whole row takes clicks.
class SidebarRow : public VexlorButtonBase {
    Q_OBJECT

public:
    struct Look {
        std::optional<QString> symbol{};
        std::optional<VexlorStatusKind> dot{};
        int titlePixels = 13;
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
    VexlorStatusDot *dot() const { return m_dot; }
    // Extra widgets at the trailing edge (a project's "plus" button).
    void addTrailingWidget(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SidebarSymbolView *m_symbol = nullptr;
    VexlorStatusDot *m_dot = nullptr;
    VexlorLabel *m_title;
    VexlorLabel *m_trailing = nullptr;
    bool m_selected = false;
};

} // namespace vexlor
