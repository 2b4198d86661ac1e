#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vexlor {

// The product's symbol names ("chevron.right", "xmark", …) drawn from the installed Adwaita 43
// symbolic icons, so every desktop and the offscreen tests draw the same glyphs; the few Adwaita
// lacks ("chevron.up.chevron.down", "GitHubMark", the filled "folder.fill" of an open project) are
// our own bundled SVGs. Adwaita's symbolic SVGs are grey: every pixmap is tinted with the given
// colour (SourceIn) and cached by (name, size, colour, pixel ratio).
class VexlorSymbol {
public:
    // Adds the XDG data folders' "icons" directories to the icon search path (offscreen, Qt looks
    // only in ":/icons") and makes "Adwaita" the icon theme. Call once at start.
    static void installIconTheme();

    // Every symbol name the product may draw.
    static QStringList names();
    // The Adwaita icon a symbol maps to ("go-next-symbolic"), none for bundled or unknown names.
    static std::optional<QString> themeIconName(const QString &name);
    static bool isBundled(const QString &name);
    static bool isKnown(const QString &name);

    // The symbol at `pixelSize` logical pixels tinted `color`; a null pixmap for an unknown name.
    static QPixmap pixmap(const QString &name, int pixelSize, const QColor &color, qreal devicePixelRatio = 1.0);
    // Drops every cached pixmap (the cache is bounded, and colours change with the scheme).
    static void clearCache();
};

} // namespace vexlor
