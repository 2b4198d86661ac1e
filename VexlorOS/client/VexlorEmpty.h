#pragma once

#include "VexlorOS/model/JSONCoding.h"

namespace vexlor {

// The record without fields: the body of requests that send none, and, as a result type, the mark
// that a response body is not read.
struct VexlorEmpty {
    bool operator==(const VexlorEmpty &) const = default;
};

// Encodes as {}; decodes from anything without failing.
template <> struct JSONCoding<VexlorEmpty> {
    static VexlorEmpty decode(JSONElement) { return {}; }
    static void encode(JSONWriter &writer, const VexlorEmpty &)
    {
        writer.beginObject();
        writer.endObject();
    }
};

} // namespace vexlor
