// tests/api/display/older_model_support.cpp: see older_model_support.h.
#include "tests/api/display/older_model_support.h"

#include "older/older_model.h"

namespace display_api_test {

// The delete sits here because the header only forward-declares the model, and its destructor
// needs the complete type.
void OlderModelDeleter::operator()(OlderScriptModel* model) const { delete model; }

OlderModelPtr newOlderScriptModel() { return OlderModelPtr(new Dud1Model()); }

}  // namespace display_api_test
