#include "VexlorOS/design/VexlorMotion.h"

#include <algorithm>
#include <cmath>

namespace vexlor {

namespace {
double bezier(double a, double b, double s)
{
    // One coordinate of the cubic with end points 0 and 1.
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
}
} // namespace

double VexlorMotion::progress(VexlorCurve curve, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // The x coordinate rises monotonically for these curves: bisect for the parameter whose x is t.
    double lo = 0, hi = 1;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(curve.x1, curve.x2, mid) < t ? lo : hi) = mid;
    }
    return bezier(curve.y1, curve.y2, (lo + hi) / 2);
}

} // namespace vexlor
