#include "VexlorOS/model/TextEquality.h"

namespace vexlor::detail {

namespace {

bool isAscii(QStringView text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

bool canonicallyEquivalent(QStringView a, QStringView b)
{
    // An ASCII text is its own decomposition, but a non-ASCII one may decompose to ASCII (the
    // Kelvin sign is "K"), so one ASCII side is not enough to answer.
    if (isAscii(a) && isAscii(b))
        return false;
    return a.toString().normalized(QString::NormalizationForm_D) ==
           b.toString().normalized(QString::NormalizationForm_D);
}

QString canonicalForm(const QString &text)
{
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_D);
}

} // namespace vexlor::detail
