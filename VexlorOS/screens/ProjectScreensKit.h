#pragma once

#include "VexlorOS/design/VexlorColorTokens.h"
#include "VexlorOS/design/VexlorTypography.h"
#include "VexlorOS/design/widgets/VexlorScaffold.h"

#include <QMargins>
#include <QString>

#include <functional>

class QDialog;

class QBoxLayout;
class QUrl;
class QVBoxLayout;
class QWidget;

namespace vexlor {

// Small layout helpers shared by the project and settings screens, so each screen reads as its
// column of parts rather than as layout plumbing.

// Removes every direct child widget of `column` at once (unparented, so lookups no longer find it)
// and deletes it on the next turn of the event loop: a button may be inside its own click.
void clearColumn(QWidget *column);

// A system symbol drawn in a token colour, hidden from accessibility (a decoration).
QWidget *vexlorSymbolView(const QString &name, VexlorFontToken font, VexlorColor color);

// A plain widget holding a vertical layout with the given spacing and margins.
QWidget *vexlorColumn(int spacing, QMargins margins = {}, QWidget *parent = nullptr);
QVBoxLayout *columnLayout(QWidget *column);
// Keeps a button at its natural width at the leading edge of a column.
QWidget *vexlorNaturalWidth(QWidget *button);
// `widget` set to grow in both directions (a screen's content that fills the screen).
QWidget *vexlorExpanding(QWidget *widget);
// The "Choose project" sheet over `rows` (one row a project), with Cancel: offered at a medium
// height of the window and resizable.
QDialog *vexlorProjectChooserSheet(QWidget *rows, QWidget *host);
// Whitespace and line breaks trimmed from both ends is empty.
bool isBlankText(const QString &text);

} // namespace vexlor
