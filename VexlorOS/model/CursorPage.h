#pragma once

#include "VexlorOS/model/Fields.h"

#include <QString>

#include <optional>

namespace vexlor {

// The paging cursors of a list page ("cursor" beside the page's "data"). Send `next` back as the
// `cursor` query parameter of the same operation for the following page.
struct CursorPage {
    std::optional<QString> next{};
    std::optional<QString> previous{};

    VEXLOR_RECORD_EQUALITY(CursorPage)
    VEXLOR_FIELDS(CursorPage, next, previous)
};

} // namespace vexlor
