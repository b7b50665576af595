// older/older_model_factory.cpp: the older script model for a new player.
#include "older/older_model_factory.h"

#include "older/older_model.h"

std::unique_ptr<OlderScriptModel> makeOlderScriptModel() { return std::make_unique<Dud1Model>(); }
