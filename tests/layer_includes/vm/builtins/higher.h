// A builtin class header; including the core below it is allowed.
#pragma once
#include "vm/core/lower.h"
