#pragma once

#include "VexlorOS/platform/FolderChoosing.h"

#include <optional>
#include <vector>

namespace vexlor::test {

// Answers every folder choice with a preset path (nothing = the user cancelled) and keeps what it
// was asked to show.
class FakeFolderChooser : public FolderChoosing {
public:
    std::optional<QString> answer;
    std::vector<FolderChoiceRequest> requests;

    QCoro::Task<std::optional<QString>> chooseFolder(FolderChoiceRequest request) override
    {
        requests.push_back(std::move(request));
        co_return answer;
    }
};

} // namespace vexlor::test
