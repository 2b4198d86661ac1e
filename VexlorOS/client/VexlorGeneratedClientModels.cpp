// The model catalog and the account's default model.

#include "VexlorOS/client/VexlorGeneratedClient.h"

#include "VexlorOS/model/ContextTypes.h"

namespace vexlor {

// Reads the model catalog, reads and sets the default model, and checks a candidate model key.
// Each method turns a table row into a request and hands it to send(), which adds the client's
// cancel token and starts the transport call. Setting the default accepts an idempotency key;
// checking a key does not.
QCoro::Task<CatalogList> VexlorGeneratedClient::modelsList() const
{
    return send<CatalogList>(request(generatedOperationIndex("models.list")));
}

QCoro::Task<DefaultModel> VexlorGeneratedClient::modelsDefaultGet() const
{
    return send<DefaultModel>(request(generatedOperationIndex("models.default.get")));
}

QCoro::Task<DefaultModel> VexlorGeneratedClient::modelsDefaultPut(DefaultModel body, Key idempotencyKey) const
{
    return send<DefaultModel, DefaultModel>(
        request(generatedOperationIndex("models.default.put"), {}, {}, std::move(idempotencyKey)), std::move(body));
}

QCoro::Task<ModelKeyValidateResponse> VexlorGeneratedClient::modelsKeyValidate(ModelKeyValidateRequest body) const
{
    return send<ModelKeyValidateResponse, ModelKeyValidateRequest>(
        request(generatedOperationIndex("models.key.validate")), std::move(body));
}

} // namespace vexlor
