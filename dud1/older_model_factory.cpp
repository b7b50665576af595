// dud1/older_model_factory.cpp: the older script model for a new player.
#include "dud1/older_model_factory.h"

#include "dud1/older_model.h"

std::unique_ptr<OlderScriptModel> makeOlderScriptModel() { return std::make_unique<Dud1Model>(); }
